#!/usr/bin/env bash
# Runs every fuzz target of a build for SECONDS each on its seed corpus,
# FUZZ_JOBS targets at a time (default: the number of cores).
#   scripts/run-fuzz.sh BUILD_DIR SECONDS [TARGET]
set -euo pipefail
build="$1"
seconds="$2"
only="${3:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${FUZZ_JOBS:-$(nproc)}"

run_one() {
  local exe="$1" name corpus work
  name=$(basename "$exe")
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  work="$build/fuzz-work/${name#fuzz_}"
  mkdir -p "$work" "$corpus"
  # New inputs go to the work directory; the committed corpus stays as it is.
  if "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1; then
    echo "ok   $name: $(grep -Eo '#[0-9]+ +DONE' "$work/log" | tail -1 | tr -s ' ')"
  else
    echo "FAIL $name; see $work/log"; tail -40 "$work/log"; return 1
  fi
}
export -f run_one
export build seconds root

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  [ -n "$only" ] && [ "$(basename "$exe")" != "$only" ] && continue
  targets+=("$exe")
done
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
