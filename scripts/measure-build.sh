#!/usr/bin/env bash
# Compiles one build configuration as the test command configures it, from scratch, without
# ccache, and records for each translation unit its CPU seconds (user + system, which the
# machine's load changes little), wall-clock seconds and peak memory (GNU time). Writes the
# table, costliest first, to docs/results/build-costs-<kind>.txt.
# Usage: scripts/measure-build.sh normal|asan|tsan [ninja targets...]   (default: every target)
#        scripts/measure-build.sh --report normal|asan|tsan   writes the table from what an earlier,
#        perhaps cut-short, run has logged so far
set -euo pipefail

# Launcher mode: called by ninja, in the build folder, in front of each compiler command.
if [ "${1:-}" = --compile ]; then
  log=$2
  shift 2
  out=unknown
  prev=
  for a in "$@"; do
    [ "$prev" = -o ] && out=$a
    prev=$a
  done
  exec /usr/bin/time -a -o "$log" -f "%U %S %e %M $out" "$@"
fi

cd "$(dirname "$0")/.."
if [ ! -x /usr/bin/time ]; then
  echo "scripts/measure-build.sh needs GNU time: apt-get install time" >&2
  exit 1
fi
report_only=0
if [ "${1:-}" = --report ]; then
  report_only=1
  shift
fi
kind=${1:?usage: scripts/measure-build.sh [--report] normal|asan|tsan [targets...]}
shift
jobs=${JOBS:-2}
dir=build-measure-$kind
log=$PWD/$dir/compile-times.log
case $kind in
  normal) preset=linux ;;
  asan | tsan) preset=$kind ;;
  *) echo "unknown kind: $kind" >&2; exit 2 ;;
esac

if [ "$report_only" = 0 ]; then
  rm -rf "$dir"
  launcher="$PWD/scripts/measure-build.sh;--compile;$log"
  cmake --preset "$preset" -B "$dir" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher" "-DCMAKE_C_COMPILER_LAUNCHER=$launcher" >/dev/null
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "$load" >"$dir/load-at-start"
  start=$SECONDS
  CCACHE_DISABLE=1 ninja -C "$dir" -j "$jobs" "$@" >/dev/null
  whole="whole build (compile and link): $((SECONDS - start)) s"
else
  load=$(cat "$dir/load-at-start" 2>/dev/null || echo "not recorded")
  whole="cut short: the compile units logged so far, of $(ninja -C "$dir" -t commands "$@" 2>/dev/null | grep -c -- ' -c ') to compile"
fi
# GNU time also logs failed probes ("Command exited with ..."); keep only the timing lines.
grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+ ' "$log" >"$log.units"

mkdir -p docs/results
res=docs/results/build-costs-$kind.txt
{
  echo "# scripts/measure-build.sh $kind $*"
  echo "# $(date -u +%F) on $(nproc) cores, -j$jobs, load average at start: $load"
  echo "# $whole; translation units: $(wc -l <"$log.units")"
  echo "# cpu_s  wall_s  peak_MB  object"
  awk '{ printf "%7.1f %7.1f %8d  %s\n", $1 + $2, $3, $4 / 1024, $5 }' "$log.units" | sort -rn |
    sed "s|CMakeFiles/||"
  awk '{ cpu += $1 + $2 } END { printf "# sum of compile CPU seconds: %.0f\n", cpu }' "$log.units"
} >"$res"
head -25 "$res"
