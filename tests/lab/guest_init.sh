#!/bin/sh
# PID 1 of a lab VM, after the initrd's switch_root: brings the Bluetooth
# stack up (modules, a system bus, bluetoothd, the controllers on the
# virtio consoles hvc0.. attached with btattach, a session bus), runs the command
# lab.sh left in the out folder, writes its exit status there and powers
# off. The kernel command line names the VM's role and its controllers.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
LAB=$(cd "$(dirname "$0")" && pwd)
export LAB
role=pc
controllers=1
for a in $(cat /proc/cmdline); do
  case $a in
    lab_role=*) role=${a#lab_role=} ;;
    lab_controllers=*) controllers=${a#lab_controllers=} ;;
  esac
done
mount -t tmpfs tmpfs /run
mkdir -p /dev/pts /run/dbus /mnt/out /mnt/ctl /var/lib/bluetooth
mount -t devpts devpts /dev/pts
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /mnt/out
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 ctl /mnt/ctl
O=/mnt/out
export LAB_OUT=$O LAB_CTL=/mnt/ctl LAB_ROLE=$role
exec >$O/guest.log 2>&1
hostname "lab-$role"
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
log "userspace up ($role, $controllers controllers)"
modprobe -a virtio_console bluetooth hci_uart rfcomm || { log "modprobe failed"; finish 120; }
rm -rf /var/lib/bluetooth/*
btmon -w $O/hci.btsnoop >/dev/null 2>&1 &
echo $! > /run/btmon.pid
dbus-daemon --system --fork --nopidfile || { log "system bus failed"; finish 121; }
/usr/libexec/bluetooth/bluetoothd -n ${BTDEBUG:+-d} > $O/bluetoothd.log 2>&1 &
powered() {
  busctl --system get-property org.bluez /org/bluez/$1 org.bluez.Adapter1 Powered 2>/dev/null | grep -q true
}
# One at a time, so that hvc0 becomes hci0, hvc1 hci1.
n=0
while [ $n -lt "$controllers" ]; do
  btattach -B /dev/hvc$n -P h4 > $O/btattach$n.log 2>&1 &
  echo $! > /run/btattach$n.pid
  i=0
  until powered hci$n; do
    i=$((i + 1))
    [ $i -lt 900 ] || { log "hci$n did not come up"; bluetoothctl list; finish 122; }
    sleep 0.1
  done
  n=$((n + 1))
done
eval "$(dbus-launch --sh-syntax)"
export DBUS_SESSION_BUS_ADDRESS
log "stack up: $controllers controllers powered"
cd /tmp
sh $O/cmd
finish $?
