#!/bin/sh
# PID 1 of the lab VM, after the initrd's switch_root: brings the Bluetooth
# stack up (modules, a system bus, bluetoothd, btvirt with two BR/EDR
# controllers, a session bus), runs the command lab.sh left in the out
# folder, writes its exit status there and powers off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
LAB=$(cd "$(dirname "$0")" && pwd)
export LAB
mount -t tmpfs tmpfs /run
mkdir -p /dev/pts /run/dbus /mnt/out /var/lib/bluetooth
mount -t devpts devpts /dev/pts
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /mnt/out
O=/mnt/out
export LAB_OUT=$O
exec >$O/guest.log 2>&1
hostname tumoli-lab
ip link set lo up
ulimit -c 0
log() { echo "lab: [$(cut -d' ' -f1 /proc/uptime)] $*"; }
finish() {
  [ -s /run/btmon.pid ] && kill "$(cat /run/btmon.pid)" && sleep 0.3
  echo "$1" > $O/rc
  sync
  log "exit status $1"
  /bin/busybox poweroff -f
}
log "userspace up"
modprobe -a bluetooth hci_vhci rfcomm || { log "modprobe failed"; finish 120; }
rm -rf /var/lib/bluetooth/*
btmon -w $O/hci.btsnoop >/dev/null 2>&1 &
echo $! > /run/btmon.pid
dbus-daemon --system --fork --nopidfile || { log "system bus failed"; finish 121; }
/usr/libexec/bluetooth/bluetoothd -n ${BTDEBUG:+-d} > $O/bluetoothd.log 2>&1 &
btvirt -B -l2 > $O/btvirt.log 2>&1 &
eval "$(dbus-launch --sh-syntax)"
export DBUS_SESSION_BUS_ADDRESS
powered() {
  busctl --system get-property org.bluez /org/bluez/$1 org.bluez.Adapter1 Powered 2>/dev/null | grep -q true
}
i=0
until powered hci0 && powered hci1; do
  i=$((i + 1))
  [ $i -lt 600 ] || { log "the adapters did not come up"; bluetoothctl list; finish 122; }
  sleep 0.1
done
log "stack up: hci0 and hci1 powered"
cd /tmp
sh $O/cmd
finish $?
