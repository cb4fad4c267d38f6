#!/bin/sh
# scenarios.sh: the lab's table of scenarios, run in the computer's VM
# (lab.sh OUT 'TUMOLI=BUILD sh $LAB/scenarios.sh'), with the phone in a VM
# and a bluetoothd of its own (phone.sh says what it is and does). The
# program's tools run here: tumoli_bt scan, and tumoli_send --layer (the
# scan worker, the PIN agent, the pair-first step and the send worker, as
# the send button runs them). Each scenario prints one row, PASS or FAIL
# with what it saw; the rows also go to $LAB_OUT/table. The exit status is
# the number of failed rows.
#
# Environment: TUMOLI (the build folder, absolute), ONLY (a blank-separated
# list of scenario names to run; when empty, all).
B=${TUMOLI:?TUMOLI=the build folder}/tools
OUT=${LAB_OUT:-/tmp}
CTL=${LAB_CTL:?}
L=$(cd "$(dirname "$0")" && pwd)
now() { cut -d' ' -f1 /proc/uptime; }
since() { echo "$(now) - $1" | bc; }
: > "$OUT/table"
fails=0
row() { # RESULT NAME START DETAIL
  line=$(printf '%-4s %-18s %6ss  %s' "$1" "$2" "$(since "$3")" "$4")
  echo "$line" | tee -a "$OUT/table"
  [ "$1" = PASS ] || fails=$((fails + 1))
}
wanted() {
  case " ${ONLY:-} " in
    *" $1 "*) return 0 ;;
    "  ") return 0 ;;
    *) return 1 ;;
  esac
}
addr() { hciconfig "$1" | sed -n 's/.*BD Address: \([0-9A-F:]*\).*/\1/p'; }

# ask REQ RES ARGUMENTS...: leaves ARGUMENTS in CTL/REQ.N for the phone's
# VM (req, res) or the host (host, hres); prints the answer, returns its
# status. The count lives in a file: requests are made from subshells too.
ask() {
  q=$1
  a=$2
  shift 2
  n=$(($(cat /tmp/$q.count 2>/dev/null || echo 0) + 1))
  echo $n > /tmp/$q.count
  echo "$*" > "$CTL/$q.$n.tmp"
  mv "$CTL/$q.$n.tmp" "$CTL/$q.$n"
  i=0
  until [ -e "$CTL/$a.$n" ]; do
    i=$((i + 1))
    [ $i -lt 1200 ] || { echo "no answer to $*"; return 124; }
    sleep 0.1
  done
  sed '$d' "$CTL/$a.$n"
  return "$(sed -n '$s/^rc=//p' "$CTL/$a.$n")"
}
# phone REQUEST...: asks the phone's VM (phone.sh).
phone() { ask req res "$@"; }
# host REQUEST: asks the host (lab.sh says what it does).
host() { ask host hres "$@"; }
i=0
until [ -s "$CTL/phone.addr" ] || [ $i -ge 1800 ]; do sleep 0.1; i=$((i + 1)); done
PHONE=$(cat "$CTL/phone.addr" 2>/dev/null)
[ -n "$PHONE" ] || { echo "the phone's VM did not come up"; exit 1; }
PC=$(addr hci0)
PC2=$(addr hci1)
echo "computer hci0 $PC and hci1 $PC2, phone $PHONE"
# The desktop's own agent, a user at it who says yes to what it asks
# (btvirt's controllers ask the computer's side to confirm even a pairing
# that needs no user, where a real controller's would go ahead by itself).
/usr/bin/python3 "$L/lab_agent.py" agent 0000 > "$OUT/desktop_agent.log" 2>&1 &
# prop NAME: the phone's Device1 property NAME on the computer, "yes" when
# it holds on either adapter.
prop() {
  v=no
  for a in hci0 hci1; do
    busctl --system get-property org.bluez "/org/bluez/$a/dev_$(echo "$PHONE" | tr : _)" \
      org.bluez.Device1 "$1" 2>/dev/null | grep -q true && v=yes
  done
  echo $v
}
# link_gone: waits (at most 30 s) until no link to the phone is left.
link_gone() {
  i=0
  while hcitool con | grep -q "$PHONE" && [ $i -lt 300 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}
# fresh_controllers: fresh emulated controllers in place of the computer's
# hci0 and the phone's (lab.sh's replug), at the same addresses; false when
# one did not come up or its address changed. The link from the last push
# goes first: btvirt drops a vanished controller's links without telling
# the other side, whose kernel would then wait on a dead link for ever.
fresh_controllers() {
  link_gone
  host replug pc >> "$OUT/replug.out" 2>&1 &&
    [ "$(sh "$L/reattach.sh" 0 2>> "$OUT/replug.out")" = "$PC" ] &&
    host replug phone >> "$OUT/replug.out" 2>&1 && [ "$(phone reattach)" = "$PHONE" ]
}
# Both sides forget each other.
forget() {
  busctl --system call org.bluez /org/bluez/hci0 org.bluez.Adapter1 RemoveDevice o \
    "/org/bluez/hci0/dev_$(echo "$PHONE" | tr : _)" 2>/dev/null
  phone forget "$PC" > /dev/null
}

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
# state LIST DIR FILE: the state field of FILE's record in DIR/LIST.btd.
state() { awk -F'\t' -v f="$3" '$4 == f { print $2 }' "$2/$1.btd" 2>/dev/null | head -1; }
# send NAME DIR OPTIONS...: tumoli_send to the phone (OPTIONS: --layer and
# its options, or none for the send worker alone, without an agent);
# prints its status.
send() {
  n=$1
  d=$2
  shift 2
  KEST_BLUEZ_INQUIRY_MS=5120 timeout -k 5 300 "$B/tumoli_send" "$@" "$d" "($PHONE)" \
    > "$OUT/$n.out" 2>&1
  echo $?
}
# landed FILE: "landed" when the phone holds the same bytes.
landed() {
  there=$(phone received "${1##*/}")
  [ "$there" = "$(stat -c %s "$1") $(sha256sum < "$1" | cut -d' ' -f1)" ] && echo landed || echo missing
}
payload() { head -c "$2" /dev/urandom > "/tmp/$1"; echo "/tmp/$1"; }
result() { tail -1 "$OUT/$1.out"; }
# asked NAME PATTERN: how many of the agent's answers (tumoli_send --layer's
# "agent: ..." lines) in NAME.out match PATTERN.
asked() { grep -c "^agent: $2" "$OUT/$1.out"; }
# The computer's HCI trace: trace_mark, then trace_since MARK decodes what
# came after the mark, and only that (decoding the whole trace takes half a
# minute in a busy VM): btsnoop's 16-byte header, then the records from the
# first that begins at the mark or after it (the mark, a size, may fall
# inside a record btmon was writing).
trace_mark() { stat -c %s "$OUT/hci.btsnoop"; }
trace_since() {
  /usr/bin/python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
mark, at = int(sys.argv[2]), 16
while at < mark and at + 24 <= len(data):
    at += 24 + struct.unpack_from(">I", data, at + 4)[0]
sys.stdout.buffer.write(data[:16] + data[at:])
' "$OUT/hci.btsnoop" "$1" > /tmp/trace.btsnoop
  btmon -r /tmp/trace.btsnoop 2>/dev/null
}
# rfcomm_channels: how many L2CAP channels for RFCOMM (PSM 3) the trace on
# standard input opens, one per link to the phone's Object Push server.
rfcomm_channels() {
  awk '/L2CAP: Connection Request/ { getline l; if (l ~ /PSM: 3 \(0x0003\)/) n++ } END { print n + 0 }'
}

# --- scan: the phone with its name, class and Object Push channel; the
# computer's own adapters, which hear each other, never listed ---
if wanted scan; then
  s=$(now)
  busctl --system set-property org.bluez /org/bluez/hci1 org.bluez.Adapter1 Discoverable b true
  KEST_BLUEZ_INQUIRY_MS=5120 "$B/tumoli_bt" scan > "$OUT/scan.out" 2>&1
  rc=$?
  "$B/tumoli_bt" scan --cache --no-services > "$OUT/scan-cache.out" 2>&1
  rc2=$?
  channel=$(sdptool -i hci0 browse "$PHONE" 2>/dev/null |
    awk '/Service Name: Object Push/ { opp = 1 } opp && /Channel:/ { print $2; exit }')
  dev=$(grep "^device ($PHONE) " "$OUT/scan.out")
  svc=$(grep "^service ($PHONE) uuid16=0x1105 " "$OUT/scan.out")
  own=$(cat "$OUT/scan.out" "$OUT/scan-cache.out" | grep -c "^device ($PC\|^device ($PC2")
  cached=$(grep -c "^device ($PHONE) " "$OUT/scan-cache.out")
  r=FAIL
  case "$dev" in *"class=0x"??"020C "*"name=Phone") [ -n "$channel" ] &&
    [ "$svc" != "${svc%channel=$channel *}" ] && [ $rc = 0 ] && [ $rc2 = 0 ] &&
    [ "$own" = 0 ] && [ "$cached" = 1 ] && r=PASS ;; esac
  row $r scan "$s" "${dev:-no device line}; ${svc:-no Object Push line}; SDP channel ${channel:-none}; own adapters listed $own; cached $cached"
  busctl --system set-property org.bluez /org/bluez/hci1 org.bluez.Adapter1 Discoverable b false
fi

# --- SSP phone, numeric comparison confirmed in the PIN window ---
if wanted ssp_confirm; then
  s=$(now)
  f=$(payload ssp.bin 300000)
  lists /tmp/ssp "$f"
  rc=$(send ssp_confirm /tmp/ssp --layer --confirm yes)
  asked=$(grep -c "^confirm ($PHONE) [0-9]\{6\}: yes" "$OUT/ssp_confirm.out")
  got="rc=$rc $(result ssp_confirm), file $(landed "$f"), sent list state $(state History /tmp/ssp ssp.bin), Paired $(prop Paired) Bonded $(prop Bonded), confirmed $asked, agent confirmed $(asked ssp_confirm "confirm ($PHONE) [0-9]\{6\} yes$") of $(asked ssp_confirm "") answers"
  r=FAIL
  case "$got" in "rc=0 success 1 fail 0 timeout 0 "*", file landed, sent list state 2, Paired yes Bonded yes, confirmed 1, agent confirmed 1 of 1 answers") r=PASS ;; esac
  row $r ssp_confirm "$s" "$got"
  forget
fi

# --- a phone that refuses the objects: both fail over one link ---
if wanted refused; then
  s=$(now)
  phone refuse
  a=$(payload refused-a.bin 20000)
  b=$(payload refused-b.bin 20000)
  lists /tmp/refused "$a" "$b"
  forbidden=$(phone forbidden)
  mark=$(trace_mark)
  rc=$(send refused /tmp/refused --layer --confirm yes)
  # obexd said Forbidden to each file, and both went over one RFCOMM link.
  forbidden=$(($(phone forbidden) - forbidden))
  links=$(trace_since "$mark" | rfcomm_channels)
  got="rc=$rc $(result refused), states $(state Current /tmp/refused refused-a.bin),$(state Current /tmp/refused refused-b.bin), files $(landed "$a"),$(landed "$b"), obexd Forbidden $forbidden, RFCOMM links $links"
  r=FAIL
  case "$got" in "rc=0 success 0 fail 2 timeout 0 "*", states 3,3, files missing,missing, obexd Forbidden 2, RFCOMM links 1") r=PASS ;; esac
  row $r refused "$s" "$got"
  phone accept
  forget
fi

# --- the phone's radio goes off in the middle of a push ---
if wanted power_off; then
  s=$(now)
  f=$(payload big.bin 3000000)
  lists /tmp/off "$f"
  (send power_off /tmp/off --layer --confirm yes > /tmp/off.rc) &
  sender=$!
  i=0
  part=0
  # Until the push is well under way, or over (a push that failed by
  # itself is this row's failure, not a wait for ever).
  until [ "$part" -gt 65536 ] || ! kill -0 $sender 2>/dev/null || [ $i -ge 600 ]; do
    sleep 0.2
    part=$(phone size big.bin)
    i=$((i + 1))
  done
  phone off
  wait $sender
  got="rc=$(cat /tmp/off.rc) $(result power_off), radio off at $part bytes, to-send state $(state Current /tmp/off big.bin), sent list '$(state History /tmp/off big.bin)'"
  r=FAIL
  case "$got" in "rc=0 success 0 "*", to-send state 3, sent list ''") [ "$part" -gt 65536 ] && r=PASS ;; esac
  row $r power_off "$s" "$got"
  phone on
  forget
fi

# --- old phones: legacy PIN pairing, SSP off on the phone ---
# legacy_wrong_pin: pairing refused, the plain link takes the file unpaired.
# legacy_pin: DevPINCode empty: the agent gives "5273", the phone pairs.
if wanted legacy_wrong_pin || wanted legacy_pin; then phone legacy; fi
# Each: the agent answers one PIN request from the phone (the PIN it gives);
# the wrong one ends in Authentication Failure in the trace, the right one
# in none.
for c in "legacy_wrong_pin:1111:no:1111" "legacy_pin::yes:5273"; do
  n=${c%%:*}
  pin=${c#*:}
  pin=${pin%%:*}
  want=${c#*:*:}
  given=${want#*:}
  want=${want%:*}
  wanted $n || continue
  s=$(now)
  f=$(payload $n.bin 200000)
  lists /tmp/$n "$f"
  mark=$(trace_mark)
  rc=$(send $n /tmp/$n --layer ${pin:+--pin $pin})
  failures=$(trace_since "$mark" | grep -c 'Status: Authentication Failure (0x05)')
  got="rc=$rc $(result $n), file $(landed "$f"), sent list state $(state History /tmp/$n $n.bin), Paired $(prop Paired), agent answered $given $(asked $n "pin request ($PHONE) answered $given\$") of $(asked $n "") requests, authentication failures $failures"
  r=FAIL
  case "$want:$got" in
    "yes:rc=0 success 1 fail 0 timeout 0 "*", file landed, sent list state 2, Paired yes, agent answered $given 1 of 1 requests, authentication failures 0" | \
      "no:rc=0 success 1 fail 0 timeout 0 "*", file landed, sent list state 2, Paired no, agent answered $given 1 of 1 requests, authentication failures "[1-9]*) r=PASS ;;
  esac
  row $r $n "$s" "$got"
  forget
done

# The rows that put fresh emulated controllers in place of the first ones
# run last, with the computer's L2CAP connection requests held back
# (lab.sh's l2cap_hold.py): ssp_unpaired, confirm_no and program_send,
# each of whose pushes pairs afresh; stick_copy and stick_pull, in
# program_send's run of the program, too.
touch "$CTL/hold"

# --- SSP phone, unpaired, pushed to one push after another: by BlueZ's
# own OBEX client, by the send worker twice, by tumoli_push; none bonds.
# Each push pairs without bonding, and btvirt's controllers keep what they
# learnt in the last pairing (the peer's IO capability and bonding wish,
# who began an authentication, whether Simple Pairing completed) and run
# the next one on it: the IO-capability exchange skipped, a side taken as
# done before it answered, Simple Pairing Complete failing. A real
# controller starts each pairing afresh; here the computer's hci0 and the
# phone get fresh emulated controllers at their addresses before each
# push, and hci1 is off, so that every push goes out from hci0 ---
if wanted ssp_unpaired; then
  s=$(now)
  /usr/libexec/bluetooth/obexd -n > "$OUT/obexd-client.log" 2>&1 &
  obexd=$!
  btmgmt -i hci1 power off > /dev/null
  fresh=0
  fresh_controllers && fresh=$((fresh + 1))
  f=$(payload bluez-push.bin 50000)
  /usr/bin/python3 "$L/lab_agent.py" push hci0 "$PHONE" "$f" > "$OUT/ssp_unpaired.out" 2>&1
  got="BlueZ's push $(landed "$f")"
  kill $obexd
  for k in 1 2; do
    fresh_controllers && fresh=$((fresh + 1))
    f=$(payload unpaired-$k.bin 100000)
    lists /tmp/unpaired-$k "$f"
    rc=$(send ssp_unpaired-$k /tmp/unpaired-$k)
    got="$got; send $k rc=$rc $(result ssp_unpaired-$k | cut -d' ' -f1-6) $(landed "$f") state $(state History /tmp/unpaired-$k unpaired-$k.bin)"
  done
  fresh_controllers && fresh=$((fresh + 1))
  f=$(payload unpaired-3.bin 100000)
  timeout -k 5 120 "$B/tumoli_push" --quiet "($PHONE)" "$f" > "$OUT/ssp_unpaired-3.out" 2>&1
  got="$got; tumoli_push rc=$? $(landed "$f"); Bonded $(prop Bonded); fresh controllers $fresh"
  r=FAIL
  case "$got" in "BlueZ's push landed; send 1 rc=0 success 1 fail 0 timeout 0 landed state 2; send 2 rc=0 success 1 fail 0 timeout 0 landed state 2; tumoli_push rc=0 landed; Bonded no; fresh controllers 4") r=PASS ;; esac
  row $r ssp_unpaired "$s" "$got"
  btmgmt -i hci1 power on > /dev/null
  forget
fi

# --- SSP phone, the six digits refused in the PIN window (--confirm no):
# the refusal reaches the controller (User Confirmation Negative Reply in
# the trace), the computer holds no bond, and the plain link is tried all
# the same: an SSP link pairs too, without bonding, which the desktop's own
# agent (here a user who says yes) is asked about, and the phone takes the
# file. The phone's own word on the bond is shown, not required: btvirt
# tells the phone that the pairing the computer refused succeeded (Simple
# Pairing Complete, Success, and a link key), where a real controller fails
# it on both sides. Fresh controllers first, hci1 off, as in ssp_unpaired:
# the pairing the refusal ends is their first ---
if wanted confirm_no; then
  s=$(now)
  btmgmt -i hci1 power off > /dev/null
  fresh_controllers && fresh=yes || fresh=no
  f=$(payload confirm-no.bin 100000)
  lists /tmp/confirm-no "$f"
  mark=$(trace_mark)
  rc=$(send confirm_no /tmp/confirm-no --layer --confirm no)
  # btmon shortens a command's name to fit its columns: the opcode decides.
  negative=$(trace_since "$mark" | grep -c 'HCI Command: User Confirm.*(0x01|0x002d)')
  # BlueZ shows a pairing without a bond as Paired for as long as its link
  # lasts; what stays afterwards is what the computer holds.
  link_gone
  got="rc=$rc $(result confirm_no | cut -d' ' -f1-6), file $(landed "$f"), sent list state $(state History /tmp/confirm-no confirm-no.bin), agent refused $(asked confirm_no "confirm ($PHONE) [0-9]\{6\} no$") of $(asked confirm_no "") answers, PIN window asked $(grep -c "^confirm ($PHONE) [0-9]\{6\}: no" "$OUT/confirm_no.out"), negative replies $negative, computer Paired $(prop Paired) Bonded $(prop Bonded), fresh controllers $fresh"
  r=FAIL
  case "$got" in "rc=0 success 1 fail 0 timeout 0, file landed, sent list state 2, agent refused 1 of 1 answers, PIN window asked 1, negative replies 1, computer Paired no Bonded no, fresh controllers yes") r=PASS ;; esac
  row $r confirm_no "$s" "$got; phone (btvirt) $(phone bond "$PC")"
  btmgmt -i hci1 power on > /dev/null
  forget
fi

# --- the whole program, offscreen, on the computer's BlueZ (the stacks/
# folder beside it, no KEST_STACK_PATH): lab_drive.cpp's hand plays the
# user. 发 送 to the phone the first scan found (the six digits confirmed
# in the PIN window); then two files handed over as a portal link does
# (kestdown:bfile) and a USB stick plugged in: the tree goes to it, 发送
# copies the files, and the stick is pulled in the middle of the second;
# the tree goes back, and comes to the stick again when it is plugged in
# once more. The stick is mounted and unmounted as a desktop's automounter
# does (stick_in, stick_out) ---
STICK=/media/root/TUMOLI
# stick_in: plugged into the computer (the host's QEMU), then what udev and
# the desktop's automounter do: the label's link, a folder under /media
# and a vfat mount with udisks' options.
stick_in() {
  host stick-in >> "$OUT/stick.out" 2>&1 || return 1
  i=0
  until [ -b /dev/sda1 ] || [ $i -ge 300 ]; do sleep 0.1; i=$((i + 1)); done
  mkdir -p /dev/disk/by-label "$STICK"
  ln -sf ../../sda1 "/dev/disk/by-label/$(blkid -o value -s LABEL /dev/sda1)"
  mount -t vfat -o uid=0,gid=0,shortname=mixed,utf8=1,showexec,flush /dev/sda1 "$STICK"
}
# stick_out: pulled without warning; the automounter then lets go of the
# vanished device's mount (lazily: a copy may still hold a file open).
stick_out() {
  host stick-out >> "$OUT/stick.out" 2>&1 || return 1
  i=0
  while [ -e /sys/block/sda ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  umount -l "$STICK" && rmdir "$STICK"
  rm -f /dev/disk/by-label/TUMOLI
}
# logged TEXT [SECONDS]: waits until the hand's log holds TEXT (a pattern).
logged() {
  i=0
  until grep -aq "$1" "$OUT/program.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt $((${2:-300} * 10)) ] || return 1
    sleep 0.1
  done
}
if wanted program_send || wanted stick_copy || wanted stick_pull; then
  s=$(now)
  fresh_controllers
  modprobe -a xhci_pci usb_storage sd_mod vfat nls_cp437 nls_ascii loop
  mkdir -p /dev/shm /run/user/0
  mountpoint -q /dev/shm || mount -t tmpfs shm /dev/shm
  chmod 700 /run/user/0
  app=/tmp/program
  f=$(payload window.bin 150000)
  lists $app/ParaFile "$f"
  c1=$(payload c1.bin 2000000)
  c2=$(payload c2.bin 48000000)
  : > "$OUT/program.log"
  export XDG_RUNTIME_DIR=/run/user/0 KEST_APPDIR=$app QT_QPA_PLATFORM=offscreen
  LD_PRELOAD=$TUMOLI/tests/lab/liblab_drive.so LAB_DRIVE_LOG=$OUT/program.log \
    LAB_DRIVE="send ($PHONE);cable;root $STICK;copy;left $STICK;root $STICK;quit" \
    KEST_BLUEZ_INQUIRY_MS=5120 timeout -k 5 600 "$TUMOLI/src/shell/tumoli" > "$OUT/program.out" 2>&1 &
  program=$!
  logged 'done send\|FAILED send' 400
  sent="$(grep -a 'done send\|FAILED send' "$OUT/program.log" | cut -d] -f2- | cut -c2-)"
  row_s=$(now)
  "$TUMOLI/src/shell/tumoli" "kestdown:bfile$c1<$c2<" >> "$OUT/program.out" 2>&1
  stick_in
  removable=$(cat /sys/block/sda/removable 2>/dev/null)
  logged "done root" 120 && in1=yes || in1=no
  # Pulled once the second file is on its way, the folder holding its
  # temporary file written to the stick first (vfat writes a folder back
  # only now and then: without this the pull would come before the file's
  # entry was ever on the medium; only the folder, so the copy goes on).
  logged "hint c2.bin  正在复制 [1-9][0-9]%" 120 && sync "$STICK" && stick_out && pulled=yes || pulled=no
  logged "done left" 60 && out=yes || out=no
  # What the pull left on the medium, read from the image while the stick
  # is out (a loop mount, not removable, which the program's watch ignores).
  temps_pulled=unknown
  mkdir -p /tmp/pulled
  if mount -o ro,loop,offset=1048576 -t vfat "$TUMOLI/lab/stick.img" /tmp/pulled; then
    temps_pulled=$(find /tmp/pulled -maxdepth 1 -name '.tumoli-copy-*' | wc -l)
    umount /tmp/pulled
  fi
  stick_in
  logged "done quit" 120 && in2=yes || in2=no
  wait $program
  prc=$?
  landed_c1=missing
  cmp -s "$c1" "$STICK/c1.bin" && landed_c1=identical
  # A pulled stick keeps the copy's temporary file (the program cannot
  # reach it any more to remove it: one is on the image after the pull);
  # the program clears it when the stick comes back. Never a c2.bin.
  half=0
  [ -e "$STICK/c2.bin" ] && half=1
  temps=$(find "$STICK" -maxdepth 1 -name '.tumoli-copy-*' | wc -l)
  got="rc=$prc, $sent, file $(landed "$f"), sent list state $(state History $app/ParaFile window.bin), Paired $(prop Paired) Bonded $(prop Bonded), PIN window $(grep -ac 'pin window [0-9]\{6\}: OK' "$OUT/program.log")"
  r=FAIL
  case "$got" in "rc=0, done send: window.bin 成功,请手机安装, file landed, sent list state 2, Paired yes Bonded yes, PIN window 1") r=PASS ;; esac
  wanted program_send && row $r program_send "$s" "$got"
  got="removable=$removable, tree to the stick $in1, c1.bin $landed_c1 on vfat, sent list state $(state History $app/ParaFile c1.bin)"
  r=FAIL
  case "$got" in "removable=1, tree to the stick yes, c1.bin identical on vfat, sent list state 2") r=PASS ;; esac
  wanted stick_copy && row $r stick_copy "$row_s" "$got"
  got="pulled in c2.bin $pulled, tree back $out, in again $in2, c2.bin on the stick $half, to-send state $(state Current $app/ParaFile c2.bin), temporary files after the pull $temps_pulled, left $temps"
  r=FAIL
  case "$got" in "pulled in c2.bin yes, tree back yes, in again yes, c2.bin on the stick 0, to-send state 3, temporary files after the pull 1, left 0") r=PASS ;; esac
  wanted stick_pull && row $r stick_pull "$row_s" "$got"
  ls -la "$STICK" > "$OUT/stick-after.txt" 2>&1
  stick_out
  forget
fi
exit $fails
