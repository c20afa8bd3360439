#!/usr/bin/env bash
# Runs every fuzz target in the given build tree for a bounded time, each on a copy of its seed corpus, up to
# <jobs> targets at once (each target is one process on one core).
# Usage: scripts/run-fuzzers.sh <build dir> [seconds, 30] [jobs, nproc]
set -euo pipefail
dir="$1"
seconds="${2:-30}"
jobs="${3:-$(nproc)}"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
if [[ -n "$symbolizer" ]]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; fi

run_one() {
  local f="$1" name stem work
  name="$(basename "$f")"
  stem="${name#qor_fuzz_}"
  work="$dir/corpus/$stem"
  mkdir -p "$work" "$root/fuzz/artifacts"
  if [[ -d "$root/fuzz/corpus/$stem" ]]; then cp -n "$root/fuzz/corpus/$stem"/* "$work"/ 2>/dev/null || true; fi
  if "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$root/fuzz/artifacts/" "$work" \
       > "$dir/$name.log" 2>&1; then
    echo 0 > "$dir/$name.status"
  else
    echo 1 > "$dir/$name.status"
  fi
}

targets=()
for f in "$dir"/qor_fuzz_*; do
  [[ -x "$f" && ! -d "$f" ]] || continue
  targets+=("$f")
  rm -f "$dir/$(basename "$f").status"
done
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
running=0
for f in "${targets[@]}"; do
  if (( running >= jobs )); then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$f" &
  running=$((running + 1))
done
wait || true

# Passing targets first and failing ones last, so the tail of a CI log names what failed.
failed=()
for f in "${targets[@]}"; do
  name="$(basename "$f")"
  if [[ "$(cat "$dir/$name.status" 2>/dev/null || echo 1)" == 0 ]]; then
    echo "== $name"
    grep -E "stat::number_of_executed_units|Done" "$dir/$name.log" | tail -n 2 || true
  else
    failed+=("$name")
  fi
done
for name in "${failed[@]}"; do
  echo "== $name FAILED"
  tail -n 60 "$dir/$name.log"
done
if (( ${#failed[@]} > 0 )); then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
