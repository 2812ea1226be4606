#!/usr/bin/env bash
# Runs every libFuzzer target for FUZZ_SECONDS each (default 180) from its seed corpus, in the
# ASan+UBSan build (build-asan), and prints how many inputs each ran. A finding stops the run and
# leaves the input in build-asan/fuzz/artifacts/; copy it into tests/fuzz/corpus/<target>/ as a
# regression seed once fixed. Usage: FUZZ_SECONDS=60 scripts/fuzz.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-180}
dir=${BUILD_ASAN:-build-asan}
jobs=${JOBS:-$(nproc)}
. scripts/configure.sh
configure fuzz "$dir"
ninja -C "$dir" -j "$jobs" fuzz_targets

targets=("$@")
# By default every fuzz target the build registers (CTest label fuzz, tests fuzz_<target>).
[ "${#targets[@]}" -gt 0 ] || mapfile -t targets < <(ctest --test-dir "$dir" -N -L '^fuzz$' | sed -n 's/^ *Test *#[0-9]*: fuzz_//p')
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
report="$dir/fuzz/report.md"
mkdir -p "$dir/fuzz/artifacts"
echo "| target | seconds | executions | corpus | findings |" >"$report"
echo "|---|---|---|---|---|" >>"$report"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/fuzz/corpus/$t"
  log="$dir/fuzz/$t.log"
  if "$dir/tests/${t}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/fuzz/artifacts/$t-" "$dir/fuzz/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    found=0
  else
    found=1
    status=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*$' || echo "?")
  echo "| $t | $seconds | $execs | $corpus | $found |" >>"$report"
  [ "$found" = 0 ] || { echo "finding in $t:"; tail -n 40 "$log"; }
done
cat "$report"
exit $status
