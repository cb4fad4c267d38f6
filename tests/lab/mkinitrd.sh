#!/bin/sh
# mkinitrd.sh KERNEL-VERSION OUT: the lab's initrd. Busybox, the virtio, 9p
# and overlay modules of that kernel, and an /init that mounts the host's
# root (9p tag "hostroot", read-only) under a tmpfs overlay and hands over
# to the program named by "lab_init=" on the kernel command line. It holds
# no path of the project, so one initrd serves every checkout.
set -eu
K=${1:?usage: mkinitrd.sh KERNEL-VERSION OUT}
OUT=${2:?usage: mkinitrd.sh KERNEL-VERSION OUT}
MODS="virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci 9pnet 9pnet_virtio netfs fscache 9p overlay"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
mkdir -p "$W/bin" "$W/mods" "$W/proc" "$W/sys" "$W/dev" "$W/newroot" "$W/lower" "$W/rw"
cp /bin/busybox "$W/bin/busybox"
for m in $MODS; do
  cp "$(modinfo -k "$K" -n "$m")" "$W/mods/$m.ko"
done
cat > "$W/init" <<EOI
#!/bin/busybox sh
B=/bin/busybox
\$B mount -t proc proc /proc
\$B mount -t sysfs sys /sys
\$B mount -t devtmpfs dev /dev
for m in $MODS; do
  \$B insmod /mods/\$m.ko || echo "lab initrd: insmod \$m failed"
done
next=
for a in \$(\$B cat /proc/cmdline); do
  case \$a in lab_init=*) next=\${a#lab_init=} ;; esac
done
\$B mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /lower ||
  { echo "lab initrd: 9p mount failed"; \$B poweroff -f; }
\$B mount -t tmpfs -o size=2g tmpfs /rw
\$B mkdir -p /rw/upper /rw/work
\$B mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /newroot ||
  { echo "lab initrd: overlay failed"; \$B poweroff -f; }
\$B mount --move /proc /newroot/proc
\$B mount --move /sys /newroot/sys
\$B mount --move /dev /newroot/dev
exec \$B switch_root /newroot "\$next"
EOI
chmod +x "$W/init"
(cd "$W" && find . | cpio -o -H newc --quiet | gzip -1) > "$OUT.tmp"
mv "$OUT.tmp" "$OUT"
