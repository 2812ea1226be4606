#!/usr/bin/env bash
# Builds verdalo-relay_<version>_amd64.deb with dpkg-deb from a built verdalo-relay: the binary,
# its systemd unit, /etc/default/verdalo-relay, the manual page, the operator's guide, the
# copyright and changelog. The packaging files are in packaging/deb/.
#
# usage: scripts/make-deb.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, dist)
# Prints the path of the package it made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/dist}
src=$root/packaging/deb

binary=$build/verdalo-relay
[ -x "$binary" ] || { echo "make-deb: $binary is not built (ninja -C $build verdalo-relay)" >&2; exit 1; }
. "$root/scripts/deb-lib.sh"
version=$(deb_version "$root")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg=$work/pkg
doc=$pkg/usr/share/doc/verdalo-relay
umask 022

install -d "$pkg/DEBIAN" "$pkg/usr/sbin" "$pkg/lib/systemd/system" "$pkg/etc/default" "$doc" \
  "$pkg/usr/share/man/man8"
# Stripped as dh_strip strips.
strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$pkg/usr/sbin/verdalo-relay" "$binary"
chmod 0755 "$pkg/usr/sbin/verdalo-relay"
install -m 0644 "$src/verdalo-relay.service" "$pkg/lib/systemd/system/verdalo-relay.service"
install -m 0644 "$src/verdalo-relay.default" "$pkg/etc/default/verdalo-relay"
install -m 0644 "$src/copyright" "$doc/copyright"
install -m 0644 "$root/docs/relay-scaling.md" "$doc/README.md"
sed "s/@VERSION@/$version/" "$src/changelog" | gzip -9n > "$doc/changelog.gz"
sed "s/@VERSION@/$version/" "$src/verdalo-relay.8" | gzip -9n > "$pkg/usr/share/man/man8/verdalo-relay.8.gz"
chmod 0644 "$doc/changelog.gz" "$pkg/usr/share/man/man8/verdalo-relay.8.gz"
for s in postinst prerm postrm; do install -m 0755 "$src/$s" "$pkg/DEBIAN/$s"; done
echo /etc/default/verdalo-relay > "$pkg/DEBIAN/conffiles"

chmod 0644 "$pkg/DEBIAN/conffiles"
deb_pack "$work" "$pkg" verdalo-relay usr/sbin/verdalo-relay "$src/control" "$version" "$out"
