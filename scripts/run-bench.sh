#!/usr/bin/env bash
# Runs every benchmark program of a build and prints the side-by-side table.
#   scripts/run-bench.sh BUILD_DIR [FILTER]
# BENCH_MIN_TIME: seconds per case (default 0.1); BENCH_REPETITIONS: runs of
# each case in random interleaved order, the fastest counts (default 3).
# BENCH_REPORT: also write the Markdown report (machine, table, missed goals)
# to this file.
set -euo pipefail
build="$1"
filter="${2:-}"
min_time="${BENCH_MIN_TIME:-0.1}"
reps="${BENCH_REPETITIONS:-3}"
out="$build/bench-results"
mkdir -p "$out"
rm -f "$out"/*.json

# The machine as it was when the run started.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
{
  echo "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "Cores: $(nproc) available to the run ($(grep -c '^processor' /proc/cpuinfo) logical in the machine)"
  echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Memory: $(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
  echo "Kernel: $(uname -sr)"
  echo "Compiler: $( [ -n "$cxx" ] && "$cxx" --version | head -1 || echo unknown)"
  echo "Build type: $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || echo unknown)"
  echo "Minimum time per case: ${min_time} s"
  echo "Repetitions: ${reps}, the fastest counts"
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
} > "$out/machine.txt"

for exe in "$build"/bench/bench_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  echo "== $name"
  "$exe" --benchmark_out="$out/$name.json" --benchmark_out_format=json \
         --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
         --benchmark_enable_random_interleaving=true >/dev/null
done
report=()
if [ -n "${BENCH_REPORT:-}" ]; then
  report=(--markdown "$BENCH_REPORT" --machine "$out/machine.txt"
          --limits "$(dirname "$0")/../bench/limits.md")
fi
python3 "$(dirname "$0")/bench-report.py" "${report[@]}" "$out"/*.json
