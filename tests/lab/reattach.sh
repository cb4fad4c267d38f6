#!/bin/sh
# reattach.sh N: inside a VM, after the host gave its controller N a fresh
# emulated controller (lab.sh's replug): the old hciN let go, the new
# console attached as hciN again, and its address printed once bluetoothd
# has it powered. Status 1 when it does not come up.
n=${1:?usage: reattach.sh N}
kill "$(cat /run/btattach$n.pid)" 2>/dev/null
i=0
while [ -e /sys/class/bluetooth/hci$n ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
# The consoles the other controllers hold are not the new one.
busy=" "
for f in /run/btattach*.pid; do
  [ "$f" = /run/btattach$n.pid ] && continue
  busy="$busy$(tr '\0' ' ' < "/proc/$(cat "$f")/cmdline" 2>/dev/null | sed -n 's|.*/dev/\(hvc[0-9]*\).*|\1|p') "
done
i=0
tty=
until [ -n "$tty" ] || [ $i -ge 100 ]; do
  for c in 0 1 2 3 4 5 6 7; do
    case $busy in *" hvc$c "*) continue ;; esac
    stty -F /dev/hvc$c > /dev/null 2>&1 && tty=/dev/hvc$c && break
  done
  [ -n "$tty" ] || sleep 0.1
  i=$((i + 1))
done
[ -n "$tty" ] || { echo "no fresh console"; exit 1; }
btattach -B $tty -P h4 >> "${LAB_OUT:-/tmp}/btattach$n.log" 2>&1 &
echo $! > /run/btattach$n.pid
i=0
until busctl --system get-property org.bluez /org/bluez/hci$n org.bluez.Adapter1 Powered 2>/dev/null |
  grep -q true; do
  i=$((i + 1))
  [ $i -lt 300 ] || { echo "the fresh controller did not come up as hci$n"; exit 1; }
  sleep 0.1
done
hciconfig hci$n | sed -n 's/.*BD Address: \([0-9A-F:]*\).*/\1/p'
