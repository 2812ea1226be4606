#!/usr/bin/env bash
# The exe to hand out: OUT_DIR/verdalo.exe, stripped, checked to import Windows' KnownDLLs only.
# usage: scripts/dist-exe.sh [WIN_BUILD_DIR [OUT_DIR]]   (defaults: build-win, dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_win=${1:-$root/build-win}
out=${2:-$root/dist}
exe=$build_win/verdalo.exe
[ -f "$exe" ] || { echo "dist-exe: $exe is not built (ninja -C $build_win verdalo)" >&2; exit 1; }
mkdir -p "$out"
x86_64-w64-mingw32-strip -o "$out/verdalo.exe" "$exe"
cmake -DEXE="$out/verdalo.exe" -DOBJDUMP=x86_64-w64-mingw32-objdump \
  -DALLOWED="$(sed -n 's/^VERDALO_WINDOWS_SYSTEM_DLLS:STRING=//p' "$build_win/CMakeCache.txt" | tr ';' ',')" \
  -P "$root/cmake/check_imports.cmake"
