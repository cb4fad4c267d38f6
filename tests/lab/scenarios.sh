#!/bin/sh
# scenarios.sh: the lab's table of scenarios; runs inside the VM (lab.sh
# OUT 'TUMOLI=BUILD sh $LAB/scenarios.sh'). hci1 plays the phone: alias
# "Phone", class phone/smartphone, discoverable, its own default agent (PIN
# 5273, confirms), obexd taking Object Push into /tmp/inbox. hci0 is the
# computer, where the program's tools run: tumoli_bt scan, and tumoli_send
# --layer (the scan worker, the PIN agent, the pair-first step and the send
# worker, as the send button runs them). Each scenario prints one row,
# PASS or FAIL with what it saw; the rows also go to $LAB_OUT/table. The
# exit status is the number of failed rows.
#
# Environment: TUMOLI (the build folder, absolute), ONLY (a blank-separated
# list of scenario names to run; all when empty).
B=${TUMOLI:?TUMOLI=the build folder}/tools
OUT=${LAB_OUT:-/tmp}
L=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
addr() { hciconfig "$1" | sed -n 's/.*BD Address: \([0-9A-F:]*\).*/\1/p'; }
PC=$(addr hci0)
PHONE=$(addr hci1)
now() { cut -d' ' -f1 /proc/uptime; }
: > "$OUT/table"
fails=0
row() { # RESULT NAME SECONDS DETAIL
  line=$(printf '%-4s %-24s %6ss  %s' "$1" "$2" "$3" "$4")
  echo "$line" | tee -a "$OUT/table"
  [ "$1" = PASS ] || fails=$((fails + 1))
}
wanted() { [ -z "${ONLY:-}" ] || case " $ONLY " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
prop() { bluetoothctl info "$PHONE" 2>/dev/null | sed -n "s/^[[:space:]]*$1: //p"; }
set_adapter() { busctl --system set-property org.bluez /org/bluez/$1 org.bluez.Adapter1 "$2" "$3" "$4"; }

# --- the phone ---
start_phone() {
  btmgmt -i hci1 class 2 12 >/dev/null
  set_adapter hci1 Alias s Phone
  set_adapter hci1 DiscoverableTimeout u 0
  set_adapter hci1 Discoverable b true
  set_adapter hci1 Pairable b true
}
start_obexd() { # [OPTIONS]: -a takes every object, without it each is refused
  [ -s /tmp/obexd.pid ] && kill "$(cat /tmp/obexd.pid)" 2>/dev/null && sleep 0.5
  /usr/libexec/bluetooth/obexd -n "$@" -r /tmp/inbox >> "$OUT/obexd.log" 2>&1 &
  echo $! > /tmp/obexd.pid
  i=0
  until busctl --user list 2>/dev/null | grep -q org.bluez.obex || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
}
# Both sides forget each other (btvirt reports a failed legacy PIN only to
# the side that started it: the phone's side would refuse the next one).
forget() {
  busctl --system call org.bluez /org/bluez/hci0 org.bluez.Adapter1 RemoveDevice o \
    "/org/bluez/hci0/dev_$(echo "$PHONE" | tr : _)" 2>/dev/null
  busctl --system call org.bluez /org/bluez/hci1 org.bluez.Adapter1 RemoveDevice o \
    "/org/bluez/hci1/dev_$(echo "$PC" | tr : _)" 2>/dev/null
  sleep 1
}
mkdir -p /tmp/inbox
start_phone
$PY "$L/phone_agent.py" agent 5273 > "$OUT/phone_agent.log" 2>&1 &
start_obexd -a
i=0
until grep -q ready "$OUT/phone_agent.log" || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
echo "computer hci0 $PC, phone hci1 $PHONE"

# --- the program's side: a folder of lists with files to send ---
# lists DIR FILE...: DIR/Current.btd with one to-send record (state 1) per file.
lists() {
  d=$1
  shift
  rm -rf "$d"
  mkdir -p "$d"
  for f in "$@"; do
    printf '0\t1\t%s\t%s\t%s\t\t\t\t\t0\t\t\t\t\t\r\n' "${f##*/}" "${f##*/}" "$f" >> "$d/Current.btd"
  done
}
# state DIR LIST FILE: the state field of FILE's record in DIR/LIST.btd.
state() { awk -F'\t' -v f="$3" '$4 == f { print $2 }' "$2/$1.btd" 2>/dev/null | head -1; }
# send NAME DIR OPTIONS...: tumoli_send --layer, its output in $OUT/NAME.out
send() {
  n=$1
  d=$2
  shift 2
  KEST_BLUEZ_INQUIRY_MS=${INQUIRY_MS:-5120} timeout -k 5 300 "$B/tumoli_send" --layer "$@" "$d" "($PHONE)" \
    > "$OUT/$n.out" 2>&1
  echo $?
}
landed() { cmp -s "$1" "/tmp/inbox/${1##*/}" && echo landed || echo missing; }
payload() { head -c "$2" /dev/urandom > "/tmp/$1"; echo "/tmp/$1"; }

# --- scan: the phone with its name, class and Object Push channel ---
if wanted scan; then
  s=$(now)
  KEST_BLUEZ_INQUIRY_MS=5120 "$B/tumoli_bt" scan > "$OUT/scan.out" 2>&1
  rc=$?
  channel=$(sdptool -i hci0 browse "$PHONE" 2>/dev/null |
    awk '/Service Name: Object Push/ { opp = 1 } opp && /Channel:/ { print $2; exit }')
  dev=$(grep "^device ($PHONE) " "$OUT/scan.out")
  svc=$(grep "^service ($PHONE) uuid16=0x1105 " "$OUT/scan.out")
  r=FAIL
  case "$dev" in *"name=Phone"*) case "$dev" in *class=0x??020C*) [ -n "$channel" ] &&
    [ "$svc" != "${svc%channel=$channel *}" ] && [ $rc = 0 ] && r=PASS ;; esac ;; esac
  row $r scan "$(echo "$(now) - $s" | bc)" "rc=$rc ${dev:-no device line}; ${svc:-no Object Push line}; sdp channel ${channel:-none}"
fi

# --- SSP phone, numeric comparison confirmed in the PIN window ---
if wanted ssp_confirm; then
  s=$(now)
  f=$(payload ssp.bin 300000)
  lists /tmp/ssp "$f"
  rc=$(send ssp_confirm /tmp/ssp --confirm yes)
  asked=$(grep -c "^confirm ($PHONE) [0-9]\{6\}: yes" "$OUT/ssp_confirm.out")
  got="rc=$rc $(tail -1 "$OUT/ssp_confirm.out") file $(landed "$f") history state $(state History /tmp/ssp ssp.bin) Paired $(prop Paired) Bonded $(prop Bonded) confirmations $asked"
  r=FAIL
  case "$got" in "rc=0 success 1 fail 0 timeout 0 "*"file landed history state 2 Paired yes Bonded yes confirmations 1") r=PASS ;; esac
  row $r ssp_confirm "$(echo "$(now) - $s" | bc)" "$got"
  forget
fi

# --- a phone that refuses the objects: both fail over one link ---
if wanted refused; then
  s=$(now)
  start_obexd
  a=$(payload refused-a.bin 20000)
  b=$(payload refused-b.bin 20000)
  lists /tmp/refused "$a" "$b"
  rc=$(send refused /tmp/refused --confirm yes)
  got="rc=$rc $(tail -1 "$OUT/refused.out") states $(state Current /tmp/refused refused-a.bin),$(state Current /tmp/refused refused-b.bin) files $(landed "$a"),$(landed "$b")"
  r=FAIL
  case "$got" in "rc=0 success 0 fail 2 timeout 0 "*"states 3,3 files missing,missing") r=PASS ;; esac
  row $r refused "$(echo "$(now) - $s" | bc)" "$got"
  start_obexd -a
  forget
fi

# --- the phone's radio goes off in the middle of a push ---
if wanted power_off; then
  s=$(now)
  f=$(payload big.bin 3000000)
  lists /tmp/off "$f"
  ( send power_off /tmp/off --confirm yes > /tmp/off.rc ) &
  sender=$!
  i=0
  until [ "$(stat -c %s /tmp/inbox/big.bin 2>/dev/null || echo 0)" -gt 65536 ] || [ $i -ge 1800 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  part=$(stat -c %s /tmp/inbox/big.bin 2>/dev/null || echo 0)
  btmgmt -i hci1 power off > /dev/null
  wait $sender
  rc=$(cat /tmp/off.rc)
  got="rc=$rc $(tail -1 "$OUT/power_off.out") pulled at $part bytes, to-send state $(state Current /tmp/off big.bin) sent list $(state History /tmp/off big.bin)"
  r=FAIL
  case "$got" in "rc=0 success 0 "*"to-send state 3 sent list ") r=PASS ;; esac
  row $r power_off "$(echo "$(now) - $s" | bc)" "$got"
  btmgmt -i hci1 power on > /dev/null
  start_phone
  forget
fi

# --- old phones: legacy PIN pairing, SSP off on the phone ---
if wanted legacy_wrong_pin || wanted legacy_pin; then
  btmgmt -i hci1 power off > /dev/null && btmgmt -i hci1 ssp off > /dev/null &&
    btmgmt -i hci1 power on > /dev/null && hciconfig hci1 sspmode 0
  start_phone
fi
# legacy_wrong_pin: refused pairing, the plain link takes the file unpaired.
# legacy_pin: DevPINCode empty: the agent gives "5273", the phone pairs.
for c in "legacy_wrong_pin:1111:no" "legacy_pin::yes"; do
  n=${c%%:*}
  pin=${c#*:}
  pin=${pin%:*}
  want=${c##*:}
  wanted $n || continue
  s=$(now)
  f=$(payload $n.bin 200000)
  lists /tmp/$n "$f"
  rc=$(send $n /tmp/$n ${pin:+--pin $pin})
  got="rc=$rc $(tail -1 "$OUT/$n.out") file $(landed "$f") history state $(state History /tmp/$n $n.bin) Paired $(prop Paired)"
  r=FAIL
  case "$got" in "rc=0 success 1 fail 0 timeout 0 "*"file landed history state 2 Paired $want") r=PASS ;; esac
  row $r $n "$(echo "$(now) - $s" | bc)" "$got"
  forget
done

echo "--- phone agent"
sed 's/^/    /' "$OUT/phone_agent.log"
exit $fails
