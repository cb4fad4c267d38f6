#!/bin/sh
# lab.sh OUT COMMAND: the Bluetooth lab. Boots two QEMU VMs on Debian's
# kernel and the host's own root filesystem (9p, read-only, under a tmpfs
# overlay), each with the real Linux Bluetooth stack and a bluetoothd of its
# own: "pc", the computer, with two controllers (hci0, hci1), where the
# shell command COMMAND runs; and "phone", with one, serving the computer's
# requests (phone_serve.sh). The controllers are btvirt's emulated BR/EDR
# controllers, all in one emulated air: btvirt runs here as a server and
# each VM attaches its controllers over virtio consoles (H4).
#
# The computer's VM also has a USB controller (xhci) where the host plugs
# and pulls a USB stick, stick.img in OUT: 64 MiB, one partition, vfat,
# labelled TUMOLI, made anew for each run.
#
# OUT gets pc/ and phone/, one folder per VM: guest.log (what ran there),
# console.log, bluetoothd.log, hci.btsnoop (read it with `btmon -r`), and
# ctl/, where the VMs and the host talk: the computer asks the phone with
# req.N (phone_serve.sh answers res.N), and the host with host.N, answered
# in hres.N (its output, then "rc=STATUS"):
#   stick-in | stick-out   the stick into the computer's USB port, or out
#   replug phone|pc        a fresh emulated controller in place of the
#                          VM's first one, at the same address (qmp.py
#                          says why; reattach.sh takes it up in the VM)
# Exits with COMMAND's status; 120-127 when the lab itself failed (124:
# time-out, 125: QEMU or the kernel is missing).
#
# Environment: LAB_TIMEOUT (seconds, 1500), LAB_ACCEL (tcg; kvm where the
# host's KVM boots a stock kernel), LAB_CACHE (where the initrd is kept,
# OUT's parent folder), BTDEBUG=1 (bluetoothd -d).
set -eu
[ $# -ge 2 ] || { echo "usage: lab.sh OUT COMMAND" >&2; exit 2; }
LAB=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
OUT=$(cd "$1" && pwd)
shift
fail() { echo "lab: $1" >&2; exit "${2:-125}"; }
command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (scripts/setup installs it)"
# The kernel: the newest version with both a readable /boot/vmlinuz-VERSION
# and its modules (the running kernel's modules folder may have no image in
# /boot, and an image may have lost its modules).
K=
for v in $(ls /lib/modules 2>/dev/null | sort -rV); do
  if [ -r "/boot/vmlinuz-$v" ] && [ -s "/lib/modules/$v/modules.dep" ] && [ -d "/lib/modules/$v/kernel" ]; then
    K=$v
    break
  fi
  echo "lab: passing over kernel $v: no readable /boot/vmlinuz-$v or no modules" >&2
done
[ -n "$K" ] || fail "no kernel to boot: no version has both a readable /boot/vmlinuz-VERSION and /lib/modules/VERSION (found: $(ls /lib/modules /boot 2>/dev/null | tr '\n' ' ')); scripts/setup installs linux-image-amd64"
echo "lab: booting kernel $K (/boot/vmlinuz-$K, modules in /lib/modules/$K)" >&2
for t in busybox modinfo cpio unshare btvirt btattach btmon dbus-daemon dbus-launch mkfs.vfat /usr/bin/python3; do
  command -v $t >/dev/null || fail "$t is missing (scripts/setup installs it)"
done
[ -x /usr/libexec/bluetooth/bluetoothd ] || fail "bluetoothd is missing (scripts/setup installs it)"
CACHE=${LAB_CACHE:-$(dirname "$OUT")}
INITRD=$CACHE/lab-initrd-$K.cpio.gz
[ -s "$INITRD" ] || sh "$LAB/mkinitrd.sh" "$K" "$INITRD" || fail "cannot build the initrd" 126
rm -rf "$OUT/pc" "$OUT/phone" "$OUT/ctl" "$OUT/stick.img"
mkdir -p "$OUT/pc" "$OUT/phone" "$OUT/ctl"
# The stick: an MBR with one FAT16 (LBA) partition from sector 2048 to the
# end, as sticks come, and vfat in it.
truncate -s 64M "$OUT/stick.img"
printf '\000\040\041\000\016\376\377\377\000\010\000\000\000\370\001\000' |
  dd of="$OUT/stick.img" bs=1 seek=446 conv=notrunc status=none
printf '\125\252' | dd of="$OUT/stick.img" bs=1 seek=510 conv=notrunc status=none
mkfs.vfat -n TUMOLI --offset=2048 "$OUT/stick.img" 64512 > /dev/null || fail "cannot make the stick" 126
printf '%s\n' "$*" > "$OUT/pc/cmd"
printf '%s\n' 'sh $LAB/phone_serve.sh' > "$OUT/phone/cmd"
case ${LAB_ACCEL:-tcg} in
  kvm) ACCEL="-enable-kvm -cpu host" ;;
  *) ACCEL="-accel tcg,thread=multi -cpu max" ;;
esac
export LAB OUT K INITRD ACCEL
start=$(date +%s)
set +e
# btvirt's server sockets have fixed names under /tmp: a private /tmp in
# a mount namespace of the lab's own keeps them apart from anything else.
timeout -k 10 "${LAB_TIMEOUT:-1500}" unshare -m sh -c '
  mount -t tmpfs lab /tmp || exit 126
  btvirt -s -l0 > "$OUT/btvirt.log" 2>&1 &
  btvirt=$!
  i=0
  until [ -S /tmp/bt-server-bredr ] || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -S /tmp/bt-server-bredr ] || { echo "btvirt did not start" >&2; kill $btvirt; exit 126; }
  # The computer reaches btvirt through l2cap_hold.py, which holds its
  # L2CAP connection requests back (half a second) until the phone has
  # taken in a fresh pairing (l2cap_hold.py says why), while ctl/hold is
  # there: scenarios.sh makes it before its rows with fresh controllers.
  /usr/bin/python3 "$LAB/l2cap_hold.py" /tmp/bt-server-pc /tmp/bt-server-bredr 0.5 \
    "$OUT/ctl/hold" > "$OUT/l2cap_hold.log" 2>&1 &
  hold=$!
  i=0
  until [ -S /tmp/bt-server-pc ] || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -S /tmp/bt-server-pc ] || { echo "l2cap_hold.py did not start" >&2; kill $btvirt $hold; exit 126; }
  vm() { # ROLE CONTROLLERS MiB BTVIRT-SOCKET QEMU-OPTIONS
    # Virtio consoles, not emulated UARTs: a UART hands btvirt its packets
    # a byte at a time, which its server does not put together again.
    lines="-device virtio-serial-pci"
    n=0
    while [ $n -lt $2 ]; do
      lines="$lines -chardev socket,id=bt$n,path=$4 -device virtconsole,chardev=bt$n,id=vc$n"
      n=$((n + 1))
    done
    # The phone VM goes first: after a pairing its kernel reads the new
    # key size from its controller and refuses a link asked for before the
    # answer came (l2cap_hold.py holds the computer back as well); a busy
    # machine must not make the phone the slow one.
    [ "$1" = phone ] && nice=-5 || nice=0
    # shellcheck disable=SC2086
    nice -n $nice qemu-system-x86_64 $ACCEL -m $3 -smp 2 -display none -no-reboot -net none \
      -kernel "/boot/vmlinuz-$K" -initrd "$INITRD" \
      -append "console=ttyS0 quiet panic=-1 lab_init=$LAB/guest_init.sh lab_role=$1 lab_controllers=$2 BTDEBUG=${BTDEBUG:-}" \
      -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
      -virtfs "local,path=$OUT/$1,mount_tag=out,security_model=none" \
      -virtfs "local,path=$OUT/ctl,mount_tag=ctl,security_model=none" \
      -chardev "file,id=console,path=$OUT/$1/console.log" -serial chardev:console $lines \
      -qmp "unix:/tmp/$1.qmp,server=on,wait=off" -pidfile "$OUT/$1/qemu.pid" $5 ${LAB_QEMU_ARGS:-} \
      > "$OUT/$1/qemu.log" 2>&1 < /dev/null
  }
  # What the computer asks of the host (host.N), until it is done.
  host() {
    n=1
    until [ -e "$OUT/ctl/done" ]; do
      if [ -e "$OUT/ctl/host.$n" ]; then
        case $(cat "$OUT/ctl/host.$n") in
          stick-in) set -- /tmp/pc.qmp stick-in "$OUT/stick.img" ;;
          stick-out) set -- /tmp/pc.qmp stick-out ;;
          "replug phone") set -- /tmp/phone.qmp bt-replug 0 /tmp/bt-server-bredr ;;
          "replug pc") set -- /tmp/pc.qmp bt-replug 0 /tmp/bt-server-pc ;;
          *) set -- unknown ;;
        esac
        /usr/bin/python3 "$LAB/qmp.py" "$@" > "$OUT/ctl/hres.$n.tmp" 2>&1
        echo "rc=$?" >> "$OUT/ctl/hres.$n.tmp"
        mv "$OUT/ctl/hres.$n.tmp" "$OUT/ctl/hres.$n"
        n=$((n + 1))
      else
        sleep 0.1
      fi
    done
  }
  host &
  vm phone 1 1024 /tmp/bt-server-bredr "" &
  phone=$!
  # The computer runs the whole program, its browser engine too.
  vm pc 2 2048 /tmp/bt-server-pc "-device qemu-xhci,id=xhci"
  pc=$?
  # The phone ends once the computer is done (ctl/done); a phone that
  # does not is stopped.
  touch "$OUT/ctl/done"
  i=0
  while kill -0 $phone 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  # $phone is the shell that waits for its QEMU: stop QEMU by its own pid.
  if kill -0 $phone 2>/dev/null; then
    kill "$(cat "$OUT/phone/qemu.pid" 2>/dev/null)" 2>/dev/null
    kill $phone 2>/dev/null
  fi
  kill $btvirt $hold 2>/dev/null
  wait
  exit $pc
'
q=$?
set -e
if [ -s "$OUT/pc/rc" ]; then rc=$(cat "$OUT/pc/rc")
elif [ $q = 124 ] || [ $q = 137 ]; then rc=124
elif [ $q = 126 ]; then rc=126
else rc=123; fi
echo "lab: VMs ran $(($(date +%s) - start)) s, exit status $rc (QEMU $q), logs in $OUT" >&2
if [ "$rc" -ge 120 ] && [ ! -s "$OUT/pc/guest.log" ]; then
  tail -n 30 "$OUT/pc/console.log" "$OUT/pc/qemu.log" >&2 2>/dev/null
fi
exit "$rc"
