#!/bin/sh
# lab.sh OUT COMMAND: boots a QEMU VM on Debian's kernel and the host's own
# root filesystem (9p, read-only, under a tmpfs overlay), brings up the real
# Linux Bluetooth stack there (bluetooth, hci_vhci, rfcomm; btvirt's two
# emulated BR/EDR controllers hci0 and hci1; a system bus with bluetoothd; a
# session bus) and runs the shell command COMMAND inside, in the folder OUT.
# Everything the guest writes back lands in OUT: guest.log (what COMMAND
# printed), console.log, bluetoothd.log, btvirt.log, hci.btsnoop (read it
# with `btmon -r`), rc. Exits with COMMAND's status; 120-127 when the lab
# itself failed (124: time-out, 125: QEMU or the kernel is missing).
#
# Environment: LAB_TIMEOUT (seconds, 900), LAB_ACCEL (tcg; kvm where the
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
K=$(ls /lib/modules 2>/dev/null | sort -V | tail -1)
[ -n "$K" ] && [ -r "/boot/vmlinuz-$K" ] || fail "no kernel to boot in /boot (scripts/setup installs linux-image-amd64)"
for t in busybox modinfo cpio btvirt bluetoothd btmon dbus-daemon dbus-launch; do
  command -v $t >/dev/null || [ -x /usr/libexec/bluetooth/$t ] || fail "$t is missing (scripts/setup installs it)"
done
CACHE=${LAB_CACHE:-$(dirname "$OUT")}
INITRD=$CACHE/lab-initrd-$K.cpio.gz
[ -s "$INITRD" ] || sh "$LAB/mkinitrd.sh" "$K" "$INITRD" || fail "cannot build the initrd" 126
rm -f "$OUT/rc" "$OUT"/*.log "$OUT/hci.btsnoop"
printf '%s\n' "$*" > "$OUT/cmd"
case ${LAB_ACCEL:-tcg} in
  kvm) accel="-enable-kvm -cpu host" ;;
  *) accel="-accel tcg,thread=multi -cpu max" ;;
esac
start=$(date +%s)
set +e
# shellcheck disable=SC2086
timeout -k 10 "${LAB_TIMEOUT:-900}" qemu-system-x86_64 $accel -m 1536 -smp 2 -nographic -no-reboot \
  -net none -kernel "/boot/vmlinuz-$K" -initrd "$INITRD" \
  -append "console=ttyS0 quiet panic=-1 lab_init=$LAB/guest_init.sh BTDEBUG=${BTDEBUG:-}" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$OUT,mount_tag=out,security_model=none" \
  ${LAB_QEMU_ARGS:-} > "$OUT/console.log" 2>&1 </dev/null
q=$?
set -e
if [ -s "$OUT/rc" ]; then rc=$(cat "$OUT/rc")
elif [ $q = 124 ] || [ $q = 137 ]; then rc=124
else rc=123; fi
echo "lab: VM ran $(($(date +%s) - start)) s, exit status $rc (QEMU $q), logs in $OUT" >&2
[ $rc -lt 120 ] || [ -s "$OUT/guest.log" ] || tail -n 30 "$OUT/console.log" >&2
exit $rc
