#!/usr/bin/env bash
# Runs inside a network namespace of its own (unshare -n): brings loopback
# up, serves openobex's obex_test -i (OBEX server on TCP port 650 after "s"
# on its input) in FOLDER, pushes the files there with tumoli_push and exits
# with tumoli_push's status. The server is stopped by its process id.
#   obex_test_push.sh FOLDER TUMOLI_PUSH FILE...
set -u
folder=$1
push=$2
shift 2
ip link set lo up || exit 90
cd "$folder" || exit 91
mkfifo .server-input
obex_test -i <.server-input >.server-log 2>&1 &
server=$!
exec 3>.server-input
echo s >&3
# Until the port listens (a probe connection would take the server's only accept).
for _ in $(seq 1 200); do
  ss -ltn 2>/dev/null | grep -q ':650 ' && break
  sleep 0.02
done
"$push" --quiet --tcp 127.0.0.1:650 "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
