#!/usr/bin/env bash
# Builds the program and its tests with clang under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan, which also holds the libFuzzer targets) and under ThreadSanitizer (build-tsan), and
# runs the suites chosen for each. Usage: scripts/sanitize.sh [asan|tsan|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-all}
jobs=${JOBS:-$(nproc)}
asan_dir=${BUILD_ASAN:-build-asan}
tsan_dir=${BUILD_TSAN:-build-tsan}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Every unit test program (tests/unit/<name>_test.cpp), and the relay service's own
# (tests/relay_service/<name>_test.cpp, built as relay_service_<name>_test).
unit_tests=$(for f in tests/unit/*_test.cpp; do basename "$f" .cpp; done | tr '\n' ' ')
relay_tests=$(for f in tests/relay_service/*_test.cpp; do echo "relay_service_$(basename "$f" .cpp)"; done | tr '\n' ' ')
# verdalo-relay's node suites, run against the sanitized verdalo-relay (CTest hands them the
# build's binary in VERDALO_RELAY_BINARY). The Chromium suite is left to the normal build.
relay_suites="relay_service_rooms relay_service_limits relay_service_tls relay_service_nginx hostile_relay relay_ops_metrics relay_ops_signals"
# The pure test programs of the operator's side and of the Wayland players.
other_units="relay_ops_unit wayland_playback_test kde_keymap_test desktop_choice_test"

configure() {  # dir, sanitizer, extra cmake arguments...
  local dir=$1 sanitizer=$2
  shift 2
  CC=clang CXX=clang++ cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVERDALO_LINE_TABLES_ONLY=ON -DVERDALO_SANITIZE="$sanitizer" "${launcher[@]}" "$@" >/dev/null
}

# Stage times: a row each in the table of scripts/test.sh when it calls this script, else in a
# table of this script's own, printed at its end.
. scripts/stage-times.sh
if [ "$which" = tsan ]; then stage_begin "$tsan_dir/stage-times.txt"; else stage_begin "$asan_dir/stage-times.txt"; fi

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=1:strict_string_checks=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitize/tsan.supp"

if [ "$which" = asan ] || [ "$which" = all ]; then
  stage "configure: ASan+UBSan" configure "$asan_dir" address -DVERDALO_FUZZ=ON
  # shellcheck disable=SC2086
  stage "build: ASan+UBSan (clang)" ninja -C "$asan_dir" -j "$jobs" verdalo verdalo-relay fuzz_targets $unit_tests $relay_tests $other_units
  regex="^($(echo $unit_tests $relay_tests $other_units $relay_suites | tr ' ' '|')|protocol_phone_channel|system_router|system_process|hostile_input|fuzz_.*)\$"
  stage "tests: ASan+UBSan (and fuzz targets)" ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" -R "$regex"
fi

if [ "$which" = tsan ] || [ "$which" = all ]; then
  stage "configure: TSan" configure "$tsan_dir" thread
  tsan_units="concurrency_test phone_channel_test input_trace_test dispatch_test relay_concurrency_test relay_link_test relay_service_concurrency_test"
  # shellcheck disable=SC2086
  stage "build: TSan (clang)" ninja -C "$tsan_dir" -j "$jobs" verdalo $tsan_units
  regex="^($(echo $tsan_units | tr ' ' '|')|protocol_phone_channel)\$"
  stage "tests: TSan" ctest --test-dir "$tsan_dir" --output-on-failure -j "$jobs" -R "$regex"
fi
stage_end
