#!/usr/bin/env bash
# Starts the packaged verdalo-relay found under ROOT (an unpacked package, or / once installed)
# with its systemd unit's ExecStart and the flags of its /etc/default file, in a network namespace
# of its own (so the configured port is free and only loopback exists), and checks that it serves
# a room. Needs root (for the namespace), node and the repository's node_modules.
# usage: tests/relay_ops/serve_with_unit.sh ROOT
set -euo pipefail
root=${1:?usage: serve_with_unit.sh ROOT}
here=$(cd "$(dirname "$0")" && pwd)
unit=$root/lib/systemd/system/verdalo-relay.service
defaults=$root/etc/default/verdalo-relay

exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || { echo "no ExecStart in $unit" >&2; exit 1; }
# The environment file holds plain NAME="value" lines, which the shell reads as systemd does.
VERDALO_RELAY_OPTS=$(set -a; . "$defaults"; printf '%s' "${VERDALO_RELAY_OPTS:-}")
[ -n "$VERDALO_RELAY_OPTS" ] || { echo "no VERDALO_RELAY_OPTS in $defaults" >&2; exit 1; }
# systemd splits an unquoted $NAME at whitespace into words.
read -ra argv <<< "${exec_start//\$VERDALO_RELAY_OPTS/$VERDALO_RELAY_OPTS}"
argv[0]=${root%/}${argv[0]}
echo "command line: ${argv[*]}"

export HERE=$here
unshare --net bash -c '
  set -euo pipefail
  ip link set lo up
  log=$(mktemp)
  "$@" 2> "$log" &
  relay=$!
  for _ in $(seq 150); do
    grep -q "listening on" "$log" && break
    kill -0 "$relay" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  cat "$log"
  port=$(sed -n "s/.*listening on https\?:\/\/.*:\([0-9][0-9]*\).*/\1/p" "$log" | head -1)
  [ -n "$port" ] || { echo "no port in the log" >&2; kill "$relay"; exit 1; }
  status=0
  node "$HERE/lib/room_check.mjs" "$port" || status=1
  kill -TERM "$relay"
  wait "$relay" || { echo "the relay exited with $? after SIGTERM" >&2; status=1; }
  exit $status
' serve "${argv[@]}"
