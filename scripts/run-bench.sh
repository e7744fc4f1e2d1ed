#!/usr/bin/env bash
# Runs every benchmark program of a build and prints the side-by-side table.
#   scripts/run-bench.sh BUILD_DIR [FILTER]
set -euo pipefail
build="$1"
filter="${2:-}"
out="$build/bench-results"
mkdir -p "$out"
for exe in "$build"/bench/bench_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  echo "== $name"
  "$exe" --benchmark_out="$out/$name.json" --benchmark_out_format=json \
         --benchmark_min_time="${BENCH_MIN_TIME:-0.2}" >/dev/null
done
python3 "$(dirname "$0")/bench-report.py" "$out"/*.json
