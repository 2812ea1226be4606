#!/usr/bin/env bash
# Everything a user downloads, into OUT_DIR (default dist): verdalo.exe (stripped, importing system
# DLLs only), verdalo-<version>-windows-x64.zip (the exe, a README for Windows users in both
# languages, the licence texts of the libraries built into the exe, the version), the Debian
# packages of the program and of the relay service, and SHA256SUMS of the zip and the packages.
# The three programs must be built: verdalo and verdalo-relay in BUILD_DIR, verdalo.exe in
# WIN_BUILD_DIR (make dist builds them).
# usage: scripts/make-dist.sh [BUILD_DIR [WIN_BUILD_DIR [OUT_DIR]]]   (defaults: build, build-win, dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
build_win=${2:-$root/build-win}
out=${3:-$root/dist}
. "$root/scripts/deb-lib.sh"
version=$(deb_version "$root")
mkdir -p "$out"
out=$(cd "$out" && pwd)

bash "$root/scripts/dist-exe.sh" "$build_win" "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=verdalo-$version-windows-x64
z=$work/$name
mkdir -p "$z/licenses"
cp "$out/verdalo.exe" "$z/"
# CRLF, so that every Windows editor shows the lines.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/packaging/windows/README.txt" > "$z/README.txt"
printf '%s\r\n' "$version" > "$z/VERSION.txt"
licence() {  # name, then files whose texts it joins
  local n=$1
  shift
  for f in "$@"; do [ -f "$f" ] || { echo "make-dist: $f is missing (licence of $n)" >&2; exit 1; }; done
  cat "$@" | sed 's/$/\r/' > "$z/licenses/$n.txt"
}
licence OpenSSL /usr/share/doc/libssl-dev/copyright /usr/share/common-licenses/Apache-2.0
sed -n '/Boost Software License - Version 1.0/,/DEALINGS IN THE SOFTWARE/p' \
  /usr/share/doc/libboost1.81-dev/copyright > "$work/boost.txt"
[ -s "$work/boost.txt" ] || { echo "make-dist: the Boost licence was not found" >&2; exit 1; }
licence Boost "$work/boost.txt"
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence MinGW-w64-runtime /usr/share/doc/mingw-w64-x86-64-dev/copyright
licence GCC-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
rm -f "$out/$name.zip"
# The last commit's time on every file, so the same exe gives the same zip.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
(cd "$work" && cmake -E tar cf "$out/$name.zip" --format=zip --mtime="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')" -- "$name")

rm -f "$out"/verdalo_*_amd64.deb "$out"/verdalo-relay_*_amd64.deb
bash "$root/scripts/make-program-deb.sh" "$build" "$out" >/dev/null
bash "$root/scripts/make-deb.sh" "$build" "$out" >/dev/null

(cd "$out" && sha256sum "$name.zip" "verdalo_${version}_amd64.deb" "verdalo-relay_${version}_amd64.deb" > SHA256SUMS)
ls -l "$out"
