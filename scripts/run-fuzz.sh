#!/usr/bin/env bash
# Runs every fuzz target of a build for SECONDS each on its seed corpus.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS [TARGET]
set -euo pipefail
build="$1"
seconds="$2"
only="${3:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
status=0
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  [ -n "$only" ] && [ "$name" != "$only" ] && continue
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  work="$build/fuzz-work/${name#fuzz_}"
  mkdir -p "$work" "$corpus"
  echo "== $name for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1; then
    echo "!! $name failed; see $work/log"; tail -40 "$work/log"; status=1
  fi
done
exit $status
