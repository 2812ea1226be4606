#!/usr/bin/env bash
# Installs what is missing, builds Linux and Windows binaries, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
build_win=${BUILD_WIN:-build-win}
jobs=${JOBS:-$(nproc)}

# Each stage's time goes into a table printed at the end (also when a stage fails) and kept in
# $build/stage-times.txt.
. scripts/stage-times.sh
stage_begin "$build/stage-times.txt"

stage "install: Debian packages" env VERDALO_SKIP_OPENSSL_MINGW=1 bash scripts/install-deps.sh
stage "install: OpenSSL cross build" bash scripts/build-openssl-mingw.sh
stage "install: npm packages" npm ci --no-audit --no-fund

# ccache keeps rebuilds of an unchanged tree short (CI runs on a machine that has built before);
# the base directory makes its entries independent of where the clone lies.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi

# Windows: verdalo.exe and its test programs, cross-built; their tests run under Wine (a prefix
# in the build folder, one Xvfb and one wineserver for the run).
stage "configure: Windows" cmake -G Ninja -S . -B "$build_win" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
stage "build: Windows (mingw)" ninja -C "$build_win" -j "$jobs"
stage "tests: Windows (Wine)" ctest --test-dir "$build_win" --output-on-failure

# Linux: the program, the unit tests and every other suite under CTest; the benchmark programs
# are built here, once, so that they keep compiling.
stage "configure: Linux" cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVERDALO_LINE_TABLES_ONLY=ON -DVERDALO_WIN_BUILD="$(pwd)/$build_win" >/dev/null
stage "build: Linux (gcc)" ninja -C "$build" -j "$jobs" all bench_programs
stage "tests: Linux" ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same program and suites under ASan+UBSan (with a few seconds of each fuzz target) and TSan;
# their stages join this run's table.
[ "${VERDALO_SKIP_SANITIZE:-0}" = 1 ] || bash scripts/sanitize.sh all
stage_end
