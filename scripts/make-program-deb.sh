#!/usr/bin/env bash
# Builds verdalo_<version>_amd64.deb with dpkg-deb from a built verdalo: the program and its
# desktop modules (installed by CMake, so the program's run path is the installed one), its desktop
# entry (with the line KWin reads before it allows fake input), the icon at the sizes the Windows
# icon holds and as SVG, the manual page, the copyright and changelog. The packaging files are in
# packaging/verdalo/; the desktop entry is res/linux/verdalo.desktop with the installed path.
#
# usage: scripts/make-program-deb.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, dist)
# Prints the path of the package it made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/dist}
src=$root/packaging/verdalo
. "$root/scripts/deb-lib.sh"

binary=$build/verdalo
[ -x "$binary" ] || { echo "make-program-deb: $binary is not built (ninja -C $build verdalo)" >&2; exit 1; }
version=$(deb_version "$root")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg=$work/pkg
doc=$pkg/usr/share/doc/verdalo
icons=$pkg/usr/share/icons/hicolor
umask 022

install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/share/applications" "$doc" "$pkg/usr/share/man/man1" \
  "$icons/scalable/apps"
cmake --install "$build" --prefix "$pkg/usr" --component program >/dev/null
modules=()
for m in "$pkg"/usr/lib/verdalo/*.so; do modules+=("usr/lib/verdalo/$(basename "$m")"); done
[ "${#modules[@]}" -gt 0 ] || { echo "make-program-deb: no desktop module was installed" >&2; exit 1; }
# Stripped as dh_strip strips.
for f in usr/bin/verdalo "${modules[@]}"; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg/$f"
done
chmod 0755 "$pkg/usr/bin/verdalo"
chmod 0644 "$pkg"/usr/lib/verdalo/*.so
sed -e 's|^Exec=.*|Exec=/usr/bin/verdalo|' -e '/^NoDisplay=/d' -e '/^Categories=/a Icon=verdalo' \
  "$root/res/linux/verdalo.desktop" > "$pkg/usr/share/applications/verdalo.desktop"
chmod 0644 "$pkg/usr/share/applications/verdalo.desktop"
install -m 0644 "$root/res/windows/verdalo.svg" "$icons/scalable/apps/verdalo.svg"

# The PNG images inside the Windows icon, one per size: the directory after the 6-byte header
# has 16 bytes an image (width at 0, 0 meaning 256; byte count at 8; offset at 12).
ico=$root/res/windows/verdalo.ico
u16() { od -An -tu2 -j "$1" -N2 "$ico" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N4 "$ico" | tr -d ' '; }
u8() { od -An -tu1 -j "$1" -N1 "$ico" | tr -d ' '; }
count=$(u16 4)
for ((i = 0; i < count; i++)); do
  entry=$((6 + 16 * i))
  size=$(u8 "$entry")
  [ "$size" -eq 0 ] && size=256
  dir=$icons/${size}x${size}/apps
  install -d "$dir"
  dd if="$ico" of="$dir/verdalo.png" iflag=skip_bytes,count_bytes bs=4096 status=none \
    skip="$(u32 $((entry + 12)))" count="$(u32 $((entry + 8)))"
  chmod 0644 "$dir/verdalo.png"
done

install -m 0644 "$root/packaging/deb/copyright" "$doc/copyright"
sed "s/@VERSION@/$version/" "$src/changelog" | gzip -9n > "$doc/changelog.gz"
sed "s/@VERSION@/$version/" "$src/verdalo.1" | gzip -9n > "$pkg/usr/share/man/man1/verdalo.1.gz"
chmod 0644 "$doc/changelog.gz" "$pkg/usr/share/man/man1/verdalo.1.gz"

# The desktop libraries are Recommends: the program serves without them, with input off.
deb_pack "$work" "$pkg" verdalo usr/bin/verdalo "$src/control" "$version" "$out" "${modules[@]}"
