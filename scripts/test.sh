#!/usr/bin/env bash
# Installs what is missing, builds Linux and Windows binaries, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund

build=${BUILD:-build}
build_win=${BUILD_WIN:-build-win}
jobs=${JOBS:-$(nproc)}

# Windows: the cross build of verdalo.exe must keep compiling.
cmake -G Ninja -S . -B "$build_win" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
ninja -C "$build_win" -j "$jobs" verdalo

# Linux: the program, the unit tests and every other suite under CTest.
cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same program and suites under ASan+UBSan (with a few seconds of each fuzz target) and TSan.
[ "${VERDALO_SKIP_SANITIZE:-0}" = 1 ] || bash scripts/sanitize.sh all
