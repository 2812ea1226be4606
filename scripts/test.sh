#!/usr/bin/env bash
# Installs what is missing, builds Linux and Windows binaries, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund

build=${BUILD:-build}
build_win=${BUILD_WIN:-build-win}
jobs=${JOBS:-$(nproc)}

# ccache keeps rebuilds of an unchanged tree short (CI runs on a machine that has built before);
# the base directory makes its entries independent of where the clone lies.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi

# Windows: verdalo.exe and its test programs, cross-built; their tests run under Wine (a prefix
# in the build folder, one Xvfb and one wineserver for the run).
cmake -G Ninja -S . -B "$build_win" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
ninja -C "$build_win" -j "$jobs"
ctest --test-dir "$build_win" --output-on-failure

# Linux: the program, the unit tests and every other suite under CTest.
cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVERDALO_WIN_BUILD="$(pwd)/$build_win" >/dev/null
ninja -C "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same program and suites under ASan+UBSan (with a few seconds of each fuzz target) and TSan.
[ "${VERDALO_SKIP_SANITIZE:-0}" = 1 ] || bash scripts/sanitize.sh all
