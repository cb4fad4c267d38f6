#!/bin/sh
# phone.sh REQUEST [ARGUMENT]: what the lab's phone does, inside its VM
# (hci0 there). The phone: alias "Phone", class phone/smartphone,
# discoverable, a default agent of its own (PIN 5273, confirms), obexd
# taking Object Push into /tmp/inbox.
#   setup            all of the above
#   accept | refuse  obexd takes every object | refuses each
#   off | on         the phone's radio
#   legacy           Secure Simple Pairing off: legacy PIN pairing only
#   forget ADDRESS   forgets that device (and its keys)
#   reattach         attaches the fresh controller the host gave the phone
#                    (lab.sh's replug) as hci0, sets it up again and
#                    prints its address
#   received NAME    the size and SHA-256 of /tmp/inbox/NAME, or "missing"
#   size NAME        how many bytes of NAME arrived so far (0 if none)
#   bond ADDRESS     "Paired yes|no Bonded yes|no" for that device, as
#                    `bluetoothctl info` says (no and no when unknown)
#   forbidden        how many objects obexd has refused so far
O=${LAB_OUT:-/tmp}
adapter() { busctl --system set-property org.bluez /org/bluez/hci0 org.bluez.Adapter1 "$1" "$2" "$3"; }
look() {
  btmgmt -i hci0 class 2 12 > /dev/null
  adapter Alias s Phone
  adapter DiscoverableTimeout u 0
  adapter Discoverable b true
  adapter Pairable b true
}
obexd() { # [OPTIONS]: -a takes every object; without, each is refused
  [ -s /tmp/obexd.pid ] && kill "$(cat /tmp/obexd.pid)" 2>/dev/null && sleep 0.5
  mkdir -p /tmp/inbox
  /usr/libexec/bluetooth/obexd -n "$@" -r /tmp/inbox >> "$O/obexd.log" 2>&1 &
  echo $! > /tmp/obexd.pid
  i=0
  until busctl --user list 2>/dev/null | grep -q org.bluez.obex || [ $i -ge 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}
case $1 in
  setup)
    look
    /usr/bin/python3 "$LAB/lab_agent.py" agent 5273 > "$O/phone_agent.log" 2>&1 &
    obexd -a
    i=0
    until grep -q ready "$O/phone_agent.log" || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
    ;;
  accept) obexd -a ;;
  refuse) obexd ;;
  off) btmgmt -i hci0 power off > /dev/null ;;
  on) btmgmt -i hci0 power on > /dev/null && look ;;
  legacy)
    # The kernel turns SSP off only on a powered-off adapter; the emulated
    # controller keeps the mode last written, so it is told too.
    btmgmt -i hci0 power off > /dev/null && btmgmt -i hci0 ssp off > /dev/null &&
      btmgmt -i hci0 power on > /dev/null && hciconfig hci0 sspmode 0 && look
    ;;
  forget)
    busctl --system call org.bluez /org/bluez/hci0 org.bluez.Adapter1 RemoveDevice o \
      "/org/bluez/hci0/dev_$(echo "$2" | tr : _)" 2>/dev/null
    true
    ;;
  reattach)
    # A fresh controller is an SSP phone again, whatever the last one was.
    sh "$LAB/reattach.sh" 0 && btmgmt -i hci0 ssp on > /dev/null && look
    ;;
  received)
    if [ -f "/tmp/inbox/$2" ]; then
      echo "$(stat -c %s "/tmp/inbox/$2") $(sha256sum < "/tmp/inbox/$2" | cut -d' ' -f1)"
    else
      echo missing
    fi
    ;;
  size) stat -c %s "/tmp/inbox/$2" 2>/dev/null || echo 0 ;;
  bond)
    info=$(bluetoothctl info "$2" 2>/dev/null)
    p=$(echo "$info" | sed -n 's/^[[:space:]]*Paired: //p')
    b=$(echo "$info" | sed -n 's/^[[:space:]]*Bonded: //p')
    echo "Paired ${p:-no} Bonded ${b:-no}"
    ;;
  forbidden) grep -c 'Forbidden' "$O/obexd.log" ;;
  *) echo "phone.sh: unknown request $1" >&2; exit 2 ;;
esac
