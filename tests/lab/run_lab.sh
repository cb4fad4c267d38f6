#!/bin/sh
# run_lab.sh BUILD: the lab stage of scripts/test. Boots the lab (lab.sh:
# the computer's VM and the phone's), runs the table of scenarios against
# the tools in BUILD (absolute or from the project's top folder) and prints
# the PASS/FAIL table. The logs stay in BUILD/lab/: pc/ and phone/ with each
# VM's guest.log, bluetoothd.log and hci.btsnoop (btmon -r), the phone's
# obexd.log and phone_agent.log, one NAME.out per scenario in pc/. Exit
# status 0 only when every row passed; a lab that cannot run at all fails
# loudly. LAB_ONLY names the scenarios to run (all when empty).
set -u
LAB=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: run_lab.sh BUILD}" && pwd)
OUT=$BUILD/lab
mkdir -p "$OUT"
echo "== lab: the real Linux Bluetooth stack in two VMs (logs in $OUT)"
for t in tools/tumoli_send tools/tumoli_bt tools/tumoli_push src/shell/tumoli tests/lab/liblab_drive.so; do
  [ -e "$BUILD/$t" ] || { echo "lab: FAIL: $BUILD/$t is not built"; exit 1; }
done
sh "$LAB/lab.sh" "$OUT" "TUMOLI=$BUILD ONLY='${LAB_ONLY:-}' sh \$LAB/scenarios.sh" > "$OUT/lab.out" 2>&1
rc=$?
grep '^lab: booting kernel\|^lab: passing over kernel' "$OUT/lab.out"
table=$OUT/pc/table
if [ $rc -ge 120 ] || [ ! -s "$table" ]; then
  echo "lab: FAIL: the lab could not run its scenarios (status $rc)"
  tail -n 40 "$OUT/lab.out"
  exit 1
fi
printf '%-4s %-18s %7s  %s\n' RES SCENARIO TIME "WHAT IT SAW"
cat "$table"
grep '^lab: VMs ran' "$OUT/lab.out"
n=$(grep -c '' "$table")
failed=$(grep -c '^FAIL' "$table")
echo "lab: $((n - failed)) passed, $failed failed"
[ "$rc" = 0 ] && [ "$failed" = 0 ]
