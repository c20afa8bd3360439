#!/usr/bin/env bash
# Runs every benchmark program in the given build tree.
set -euo pipefail
dir="$1"
shopt -s nullglob
status=0
for b in "$dir"/qor_bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
