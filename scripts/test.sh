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

stage "install: Debian packages" env VERDALO_SKIP_OPENSSL_MINGW=1 bash scripts/install-deps.sh test
stage "install: OpenSSL cross build" bash scripts/build-openssl-mingw.sh
stage "install: npm packages" npm ci --no-audit --no-fund

# Builds are configured from the presets in CMakePresets.json; ccache keeps rebuilds of an
# unchanged tree short (CI runs on a machine that has built before).
. scripts/configure.sh

# Windows: verdalo.exe and its test programs, cross-built; their tests run under Wine (a prefix
# in the build folder, one Xvfb and one wineserver for the run).
stage "configure: Windows" configure windows "$build_win" -DVERDALO_BUILD_TESTS=ON
stage "build: Windows (mingw)" ninja -C "$build_win" -j "$jobs"
stage "tests: Windows (Wine)" ctest --test-dir "$build_win" --output-on-failure

# Linux: the program, the unit tests and every other suite under CTest; the benchmark programs
# are built here, once, so that they keep compiling.
stage "configure: Linux" configure linux "$build" -DVERDALO_BUILD_TESTS=ON -DVERDALO_WIN_BUILD="$(pwd)/$build_win"
stage "build: Linux (gcc)" ninja -C "$build" -j "$jobs" all bench_programs
stage "tests: Linux" ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same program and suites under ASan+UBSan (with a few seconds of each fuzz target) and TSan;
# their stages join this run's table.
[ "${VERDALO_SKIP_SANITIZE:-0}" = 1 ] || bash scripts/sanitize.sh all
stage_end
