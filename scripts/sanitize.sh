#!/usr/bin/env bash
# Builds the program and its tests with clang under AddressSanitizer + UndefinedBehaviorSanitizer
# (preset asan, build-asan, which also holds the libFuzzer targets) and under ThreadSanitizer
# (preset tsan, build-tsan), and runs the tests labelled for each: CTest label `asan` or `tsan`,
# given where each test is registered (see tests/CMakeLists.txt). The build target sanitize_<label>
# builds what those tests run. Usage: scripts/sanitize.sh [asan|tsan|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-all}
jobs=${JOBS:-$(nproc)}
asan_dir=${BUILD_ASAN:-build-asan}
tsan_dir=${BUILD_TSAN:-build-tsan}
. scripts/configure.sh

# Stage times: a row each in the table of scripts/test.sh when it calls this script, else in a
# table of this script's own, printed at its end.
. scripts/stage-times.sh
if [ "$which" = tsan ]; then stage_begin "$tsan_dir/stage-times.txt"; else stage_begin "$asan_dir/stage-times.txt"; fi

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=1:strict_string_checks=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitize/tsan.supp"

if [ "$which" = asan ] || [ "$which" = all ]; then
  stage "configure: ASan+UBSan" configure asan "$asan_dir"
  stage "build: ASan+UBSan (clang)" ninja -C "$asan_dir" -j "$jobs" sanitize_asan
  stage "tests: ASan+UBSan (and fuzz targets)" ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" -L '^asan$'
fi

if [ "$which" = tsan ] || [ "$which" = all ]; then
  stage "configure: TSan" configure tsan "$tsan_dir"
  stage "build: TSan (clang)" ninja -C "$tsan_dir" -j "$jobs" sanitize_tsan
  stage "tests: TSan" ctest --test-dir "$tsan_dir" --output-on-failure -j "$jobs" -L '^tsan$'
fi
stage_end
