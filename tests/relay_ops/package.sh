#!/usr/bin/env bash
# The Debian package of verdalo-relay: scripts/make-deb.sh builds it; its contents are the ones
# an operator needs; lintian passes it (overrides are listed with their reasons in the package);
# systemd-analyze verifies its unit (and rates its sandbox); unpacked with dpkg -x, its binary
# started with the unit's command line and the default configuration serves a room.
# usage: tests/relay_ops/package.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:?usage: package.sh BUILD_DIR OUT_DIR}
out=${2:?usage: package.sh BUILD_DIR OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -f "$out"/verdalo-relay_*_amd64.deb
deb=$(bash "$root/scripts/make-deb.sh" "$build" "$out")
echo "== built $deb"
case "$(basename "$deb")" in verdalo-relay_*_amd64.deb) ;; *) echo "unexpected name $deb" >&2; exit 1 ;; esac
dpkg-deb --info "$deb"

echo "== contents"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
echo "$contents"
for f in ./usr/sbin/verdalo-relay ./lib/systemd/system/verdalo-relay.service ./etc/default/verdalo-relay \
         ./usr/share/doc/verdalo-relay/copyright ./usr/share/doc/verdalo-relay/changelog.gz \
         ./usr/share/doc/verdalo-relay/README.md ./usr/share/man/man8/verdalo-relay.8.gz; do
  grep -qxF "$f" <<< "$contents" || { echo "missing from the package: $f" >&2; exit 1; }
done
[ "$(dpkg-deb --field "$deb" Package)" = verdalo-relay ]
[ "$(dpkg-deb --field "$deb" Architecture)" = amd64 ]
dpkg-deb --field "$deb" Depends | grep -q 'libssl3'

echo "== lintian"
lintian --fail-on error,warning --display-info --show-overrides "$deb"
echo "lintian: passed"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"

echo "== systemd-analyze verify"
unit=$unpacked/lib/systemd/system/verdalo-relay.service
# --root makes ExecStart's /usr/sbin/verdalo-relay the unpacked one.
verify=$(systemd-analyze verify --root="$unpacked" "$unit" 2>&1) || { echo "$verify" >&2; exit 1; }
# Any complaint about the unit fails the check, not just a non-zero status.
if grep -i 'verdalo-relay.service' <<< "$verify"; then echo "systemd-analyze verify complained" >&2; exit 1; fi
echo "systemd-analyze verify: accepted"
echo "== systemd-analyze security (offline)"
systemd-analyze security --offline=true --root="$unpacked" "$unit" 2>&1 | tail -n 25 || true

echo "== the unit's command line with the default configuration"
bash "$here/serve_with_unit.sh" "$unpacked"
