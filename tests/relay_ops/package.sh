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
# The unit as installed, but with ExecStart naming the unpacked binary (verify checks that it is
# executable) and the unpacked manual page on MANPATH (verify runs man for man: links).
units=$(mktemp -d)
trap 'rm -rf "$unpacked" "$units"' EXIT
sed "s|^ExecStart=/usr/sbin/verdalo-relay|ExecStart=$unpacked/usr/sbin/verdalo-relay|" \
  "$unpacked/lib/systemd/system/verdalo-relay.service" > "$units/verdalo-relay.service"
man_opt=()
command -v man >/dev/null || man_opt=(--man=no)
verify=$(MANPATH=$unpacked/usr/share/man systemd-analyze verify "${man_opt[@]}" "$units/verdalo-relay.service" 2>&1) \
  || { echo "$verify" >&2; exit 1; }
# verify only warns about an unknown key or a bad value: any line about the unit fails the check.
if grep -F 'verdalo-relay.service' <<< "$verify"; then echo "systemd-analyze verify complained" >&2; exit 1; fi
echo "systemd-analyze verify: accepted${man_opt:+ (man not installed: Documentation= links not checked)}"
echo "== systemd-analyze security (offline)"
systemd-analyze security --offline=true --root="$unpacked" "$unpacked/lib/systemd/system/verdalo-relay.service" 2>&1 \
  | grep -E '^(✗|→)' || true

echo "== the unit's command line with the default configuration"
bash "$here/serve_with_unit.sh" "$unpacked"
