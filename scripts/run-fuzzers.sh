#!/usr/bin/env bash
# Runs every fuzz target in the given build tree for a bounded time, each on a copy of its seed corpus.
set -euo pipefail
dir="$1"
seconds="${2:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
status=0
for f in "$dir"/qor_fuzz_*; do
  [[ -x "$f" ]] || continue
  name="$(basename "$f")"
  stem="${name#qor_fuzz_}"
  work="$dir/corpus/$stem"
  mkdir -p "$work" "$root/fuzz/artifacts"
  if [[ -d "$root/fuzz/corpus/$stem" ]]; then cp -n "$root/fuzz/corpus/$stem"/* "$work"/ 2>/dev/null || true; fi
  echo "== $name (${seconds}s)"
  if ! "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$root/fuzz/artifacts/" "$work" \
        > "$dir/$name.log" 2>&1; then
    tail -n 60 "$dir/$name.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$dir/$name.log" | tail -n 2 || true
  fi
done
exit $status
