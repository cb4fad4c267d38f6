#!/bin/sh
# Runs a test program with a hosts file of its own, mounted over /etc/hosts
# in a private mount namespace, so names with chosen addresses resolve for
# it alone. Root makes the namespace directly; anyone else through a user
# namespace where the system allows one. Where neither can be made the
# program runs as it is, says so, and its tests that need the names report
# themselves skipped.
# usage: run_with_hosts.sh HOSTS PROGRAM [ARGS...]
hosts=$1
shift
mounted='mount --bind "$0" /etc/hosts && exec "$@"'
if unshare -m --propagation private true 2>/dev/null; then
  exec unshare -m --propagation private sh -c "$mounted" "$hosts" "$@"
fi
if unshare -Urm --propagation private sh -c 'mount --bind "$0" /etc/hosts' "$hosts" 2>/dev/null; then
  exec unshare -Urm --propagation private sh -c "$mounted" "$hosts" "$@"
fi
echo "run_with_hosts.sh: no mount namespace here; the tests that need $hosts skip" >&2
exec "$@"
