#!/usr/bin/env bash
# Runs inside a network namespace of its own (unshare -n): brings loopback
# up, serves openobex's obex_test -i (OBEX server on TCP port 650 after "s"
# on its input) in FOLDER, runs the client COMMAND once the port listens and
# exits with the client's status. The server is stopped by its process id.
#   obex_test_serve.sh FOLDER COMMAND [ARG...]
set -u
folder=$1
shift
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
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
