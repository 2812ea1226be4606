#!/usr/bin/env bash
# What `make dist` hands out, made by scripts/make-dist.sh from the built programs: the zip's
# files, README and licence texts, SHA256SUMS, the program's Debian package (its files, the
# desktop entry KWin needs, an icon of each size it names, lintian) with its binary serving the
# phone page, and the README's exe figures against the exe.
# usage: tests/dist/dist.sh BUILD_DIR WIN_BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:?usage: dist.sh BUILD_DIR WIN_BUILD_DIR OUT_DIR}
build_win=${2:?usage: dist.sh BUILD_DIR WIN_BUILD_DIR OUT_DIR}
out=${3:?usage: dist.sh BUILD_DIR WIN_BUILD_DIR OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/deb-lib.sh"
version=$(deb_version "$root")
fail() { echo "dist: $*" >&2; exit 1; }

rm -rf "$out"
bash "$root/scripts/make-dist.sh" "$build" "$build_win" "$out"
name=verdalo-$version-windows-x64

echo "== the zip"
listing=$(cmake -E tar tf "$out/$name.zip" | sed 's|/$||' | sort)
echo "$listing"
want=$(printf '%s\n' "$name" "$name/README.txt" "$name/VERSION.txt" "$name/verdalo.exe" "$name/licenses" \
  "$name/licenses/Boost.txt" "$name/licenses/GCC-runtime.txt" "$name/licenses/MinGW-w64-runtime.txt" \
  "$name/licenses/OpenSSL.txt" "$name/licenses/zlib.txt" | sort)
[ "$listing" = "$want" ] || fail "the zip holds other files than these: $want"
unz=$(mktemp -d)
trap 'rm -rf "$unz"' EXIT
(cd "$unz" && cmake -E tar xf "$out/$name.zip")
cmp "$unz/$name/verdalo.exe" "$out/verdalo.exe" || fail "the zip's exe is not dist/verdalo.exe"
x86_64-w64-mingw32-objdump -h "$out/verdalo.exe" | grep -q '\.debug' && fail "verdalo.exe is not stripped"
[ "$(tr -d '\r' < "$unz/$name/VERSION.txt")" = "$version" ] || fail "VERSION.txt is not $version"
readme=$unz/$name/README.txt
grep -q $'\r$' "$readme" || fail "README.txt has no CRLF line ends"
for text in "Verdalo $version for Windows" "Private networks" "Get-FileHash $name.zip" "专用网络" "解压"; do
  grep -qF "$text" "$readme" || fail "README.txt lacks \"$text\""
done
# Each licence file holds the words of its licence.
while IFS='|' read -r file words; do
  grep -qF "$words" "$unz/$name/licenses/$file" || fail "licenses/$file lacks \"$words\""
done <<'TABLE'
OpenSSL.txt|Apache License
OpenSSL.txt|Upstream-Name: OpenSSL
Boost.txt|Boost Software License - Version 1.0
zlib.txt|Jean-loup Gailly
MinGW-w64-runtime.txt|MinGW-w64
GCC-runtime.txt|GCC RUNTIME LIBRARY EXCEPTION
TABLE

echo "== SHA256SUMS"
cat "$out/SHA256SUMS"
[ "$(wc -l < "$out/SHA256SUMS")" -eq 3 ] || fail "SHA256SUMS names other than three files"
(cd "$out" && sha256sum --check --strict SHA256SUMS)

echo "== the program's package"
deb=$out/verdalo_${version}_amd64.deb
dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for f in ./usr/bin/verdalo ./usr/share/applications/verdalo.desktop ./usr/share/man/man1/verdalo.1.gz \
         ./usr/share/doc/verdalo/copyright ./usr/share/doc/verdalo/changelog.gz \
         ./usr/share/icons/hicolor/scalable/apps/verdalo.svg; do
  grep -qxF "$f" <<< "$contents" || fail "missing from the package: $f"
done
[ "$(dpkg-deb --field "$deb" Package)" = verdalo ]
dpkg-deb --field "$deb" Depends | grep -q 'libssl3' || fail "Depends names no libssl3"
unpacked=$(mktemp -d)
trap 'rm -rf "$unz" "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"
entry=$unpacked/usr/share/applications/verdalo.desktop
for line in 'Exec=/usr/bin/verdalo' 'Icon=verdalo' 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input' 'Terminal=true'; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done
command -v desktop-file-validate >/dev/null && desktop-file-validate "$entry"
# An icon of each size the Windows icon holds, a PNG of that size where the directory says so.
sizes=0
for png in "$unpacked"/usr/share/icons/hicolor/*x*/apps/verdalo.png; do
  dir=$(basename "$(dirname "$(dirname "$png")")")
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  w=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  h=$(od -An -tu1 -j20 -N4 "$png" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  [ "${w}x${h}" = "$dir" ] || fail "$png is ${w}x${h}"
  sizes=$((sizes + 1))
done
[ "$sizes" -ge 5 ] || fail "only $sizes icon sizes"
grep -qx 'NAME' < <(zcat "$unpacked/usr/share/man/man1/verdalo.1.gz" | sed -n 's/^\.SH //p') || fail "no manual page"

echo "== lintian"
lintian --fail-on error,warning --display-info --show-overrides "$deb"

echo "== the packaged program serves the phone page"
VERDALO_BINARY=$unpacked/usr/bin/verdalo node "$here/serve_packaged.mjs"

echo "== the README's figures of the exe"
size=$(stat -c %s "$out/verdalo.exe")
said=$(sed -n 's/.*one stripped, static exe of about \([0-9]*\) MB.*/\1/p' "$root/README.md")
[ -n "$said" ] || fail "the README gives no exe size"
[ "$said" = "$(( (size + 500000) / 1000000 ))" ] || fail "the README says about $said MB; the exe has $size bytes"
imports=$(x86_64-w64-mingw32-objdump -p "$out/verdalo.exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | paste -sd' ')
listed=$(sed -n 's/.*imports only Windows. KnownDLLs: \(.*\)/\1/p' "$root/README.md" | grep -o '`[A-Za-z0-9_]*\.dll`' |
  tr -d '`' | tr 'A-Z' 'a-z' | sort | paste -sd' ')
listed+=" $(sed -n '/imports only Windows. KnownDLLs:/{n;p}' "$root/README.md" | grep -o '`[A-Za-z0-9_]*\.dll`' |
  tr -d '`' | tr 'A-Z' 'a-z' | sort | paste -sd' ')"
listed=$(tr ' ' '\n' <<< "$listed" | sed '/^$/d' | sort | paste -sd' ')
[ "$imports" = "$listed" ] || fail "the README lists the DLLs '$listed'; the exe imports '$imports'"
echo "dist: the zip, SHA256SUMS, the package and the README's exe figures agree ($size bytes; $imports)"
