#!/usr/bin/env bash
# Builds and runs every benchmark, then writes bench/results/results.{json,csv} and the latency
# plot docs/performance-latency.png. Figures are noisy on a shared machine; the ratios between
# runs made side by side in one go are what docs/performance.md reads.
#
# Settings (environment):
#   BENCH_QUICK=1         short runs, for trying the harness out (not for the published figures)
#   BENCH_RELAY_CMD=...   how to start the relay service, with {port} for the port to listen on;
#                         default: build/verdalo-relay when it exists
#   BENCH_SKIP_WIN=1      do not cross-build verdalo.exe for its size
#   BENCH_ONLY=lan|relay|micro  run only the end-to-end benchmarks of the program over loopback,
#                         only those through the relay service, or only the micro-benchmarks and
#                         instruction counts; the other raw results in BENCH_OUT
#                         stay as they are and the report and plot are drawn again from all of them
#   BENCH_OUT=dir         where results go (default bench/results, whose plot is the one in docs/;
#                         elsewhere the plot goes into dir too)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
bash scripts/install-bench-deps.sh
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund

build=${BUILD:-build}
build_win=${BUILD_WIN:-build-win}
jobs=${JOBS:-$(nproc)}
out=${BENCH_OUT:-bench/results}
raw="$out/raw"
mkdir -p "$raw"

# The Linux program as `make build` makes it, and the benchmark programs beside it.
. scripts/configure.sh
configure linux "$build" -DVERDALO_BUILD_TESTS=ON
only=${BENCH_ONLY:-}
case "$only" in "" | lan | relay | micro) ;; *) echo "BENCH_ONLY: \"lan\", \"relay\" or \"micro\"" >&2; exit 2 ;; esac
if [ "$only" = micro ]; then
  ninja -C "$build" -j "$jobs" dispatch_bench qr_bench op_counts
else
  ninja -C "$build" -j "$jobs" verdalo verdalo-relay dispatch_bench qr_bench op_counts floor_receiver e2e_bench
fi
if [ -z "${BENCH_SKIP_WIN:-}" ] && [ -z "$only" ]; then
  configure windows "$build_win"
  ninja -C "$build_win" -j "$jobs" verdalo
fi

if [ -n "${BENCH_QUICK:-}" ]; then
  reps=2; lan_args=(--rates 250,2000 --seconds 1 --min-samples 500 --burst 20000 --total 50000 --idle-seconds 5 --startups 3 --repeats 2)
  relay_args=(--rates 250,2000 --seconds 1 --min-samples 500 --burst 10000 --rooms 500 --idle-seconds 5 --repeats 2)
  phone_args=(2000 3)
else
  reps=5; lan_args=(--repeats 5); relay_args=(--rates 250,500,1000,2000,4000 --repeats 5); phone_args=(5000 7)
fi

# The timed parts run at a raised priority where that is allowed, so that other work on the
# machine disturbs them less; receivers and programs started by the harness inherit it.
prio=()
if nice -n -10 true 2>/dev/null; then prio=(nice -n -10); fi

context() {
  printf '{"kernel": "%s", "cpus": %s, "cpu_model": "%s", "date": "%s", "commit": "%s", "loadavg": "%s"}\n' \
    "$(uname -r)" "$(nproc)" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" \
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}

if [ -z "$only" ]; then
echo "== machine"
context > "$raw/context.json"
cat "$raw/context.json"
fi

if [ -z "$only" ] || [ "$only" = micro ]; then
context > "$raw/micro-context.json"

echo "== micro-benchmarks"
micro_flags=(--benchmark_repetitions=$reps --benchmark_enable_random_interleaving=true
             --benchmark_report_aggregates_only=true --benchmark_out_format=json)
"${prio[@]}" "$build/bench/dispatch_bench" "${micro_flags[@]}" --benchmark_out="$raw/micro.json"
"${prio[@]}" "$build/bench/qr_bench" "${micro_flags[@]}" --benchmark_out="$raw/qr.json"

echo "== instructions per operation (callgrind), which other load on the machine does not change"
{
  echo "{"
  first=1
  for op in decode compact dispatch dom dom_reused type_text; do
    n=20000
    count=$(valgrind --tool=callgrind --toggle-collect=verdalo_bench_ops --callgrind-out-file=/dev/null \
              "$build/bench/op_counts" "$op" "$n" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    [ $first -eq 1 ] || echo ","
    first=0
    printf '"%s": %s' "$op" "$(awk -v c="$count" -v n="$n" 'BEGIN { printf "%.1f", c / n }')"
  done
  echo "}"
} > "$raw/instructions.json"
cat "$raw/instructions.json"

fi

if [ -z "$only" ] || [ "$only" = lan ]; then
  echo "== end to end over loopback: verdalo against the floor"
  context > "$raw/lan-context.json"
  "${prio[@]}" "$build/bench/e2e_bench" lan --verdalo "$build/verdalo" --floor "$build/bench/floor_receiver" \
    --out "$raw/lan.json" "${lan_args[@]}"
fi

if [ -z "$only" ] || [ "$only" = relay ]; then
relay_cmd=${BENCH_RELAY_CMD:-}
if [ -z "$relay_cmd" ] && [ -x "$build/verdalo-relay" ]; then
  relay_cmd="$build/verdalo-relay -listen 127.0.0.1:{port} -max-new-per-sec 0 -max-conns 40000"
fi
if [ -n "$relay_cmd" ]; then
  echo "== through the relay service"
  context > "$raw/relay-context.json"
  "${prio[@]}" "$build/bench/e2e_bench" relay --verdalo "$build/verdalo" --relay-cmd "$relay_cmd" \
    --out "$raw/relay.json" "${relay_args[@]}"
else
  echo "== relay service not built ($build/verdalo-relay): relay figures skipped"
  rm -f "$raw/relay.json" "$raw/relay-context.json"
fi
fi

if [ -z "$only" ]; then
echo "== the phone page: one touchmove, Chromium at 4x CPU throttling and unthrottled"
node bench/phone/touchmove_bench.js "${phone_args[@]}" --throttle 4 --json "$raw/phone.json"
node bench/phone/touchmove_bench.js "${phone_args[@]}" --json "$raw/phone-1x.json"

echo "== sizes"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$build/verdalo" "$tmp/verdalo" && strip "$tmp/verdalo"
sizes="\"linux_binary\": $(stat -c %s "$build/verdalo"), \"linux_binary_stripped\": $(stat -c %s "$tmp/verdalo")"
if [ -f "$build_win/verdalo.exe" ]; then
  cp "$build_win/verdalo.exe" "$tmp/verdalo.exe" && x86_64-w64-mingw32-strip "$tmp/verdalo.exe"
  sizes="$sizes, \"windows_exe\": $(stat -c %s "$build_win/verdalo.exe"), \"windows_exe_stripped\": $(stat -c %s "$tmp/verdalo.exe")"
fi
echo "{$sizes}" > "$raw/sizes.json"
cat "$raw/sizes.json"
fi

echo "== results"
/usr/bin/python3 bench/report.py "$raw" "$out"
plot=docs/performance-latency.png
[ "$out" = bench/results ] || plot="$out/performance-latency.png"
/usr/bin/python3 bench/plot.py "$out/results.json" "$plot"
echo "written: $out/results.json $out/results.csv $plot"
