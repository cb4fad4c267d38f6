#!/bin/sh
# run_lab.sh BUILD: the lab stage of scripts/test. Boots the lab VM once,
# runs the table of scenarios against the tools in BUILD (absolute or from
# the project's top folder) and prints the PASS/FAIL table. The logs stay in
# BUILD/lab/: guest.log, bluetoothd.log, hci.btsnoop (btmon -r), obexd.log,
# phone_agent.log, one NAME.out per scenario. Exit status 0 only when every
# row passed; a lab that cannot run at all fails loudly.
set -u
LAB=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: run_lab.sh BUILD}" && pwd)
OUT=$BUILD/lab
mkdir -p "$OUT"
rm -f "$OUT/table"
for t in tumoli_send tumoli_bt; do
  [ -x "$BUILD/tools/$t" ] || { echo "lab: FAIL: $BUILD/tools/$t is not built"; exit 1; }
done
sh "$LAB/lab.sh" "$OUT" "TUMOLI=$BUILD ONLY='${LAB_ONLY:-}' sh \$LAB/scenarios.sh" > "$OUT/lab.out" 2>&1
rc=$?
echo "== lab: the real Linux Bluetooth stack in a VM (logs in $OUT)"
if [ $rc -ge 120 ] || [ ! -s "$OUT/table" ]; then
  echo "lab: FAIL: the lab VM could not run the scenarios (status $rc)"
  tail -n 40 "$OUT/lab.out"
  exit 1
fi
printf '%-4s %-24s %7s  %s\n' RES SCENARIO TIME "WHAT IT SAW"
cat "$OUT/table"
grep '^lab: VM ran' "$OUT/lab.out"
n=$(grep -c '' "$OUT/table")
failed=$(grep -c '^FAIL' "$OUT/table")
echo "lab: $((n - failed)) passed, $failed failed"
[ "$rc" = 0 ] && [ "$failed" = 0 ]
