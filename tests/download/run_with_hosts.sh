#!/bin/sh
# Runs a test program with a hosts file of its own, mounted over /etc/hosts
# in a private mount namespace, so names with chosen addresses resolve for
# it alone. Where no namespace can be made the program runs as it is and
# its tests that need the names skip themselves.
# usage: run_with_hosts.sh HOSTS PROGRAM [ARGS...]
hosts=$1
shift
if unshare -m --propagation private true 2>/dev/null; then
  exec unshare -m --propagation private sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$hosts" "$@"
fi
exec "$@"
