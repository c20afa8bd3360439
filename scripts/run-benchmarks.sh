#!/usr/bin/env bash
# Runs every benchmark program in the given build tree.
set -euo pipefail
dir="$1"
shopt -s nullglob
# glibc serves blocks above its (moving) mmap threshold, such as a fresh zlib stream, with mmap and trims the heap
# after large frees; which of the two a run gets flips between runs and doubles the bare ad exchange's cost. Fixed
# thresholds give both sides of every benchmark the same, steady allocator.
export MALLOC_MMAP_THRESHOLD_="${MALLOC_MMAP_THRESHOLD_:-8388608}"
export MALLOC_TRIM_THRESHOLD_="${MALLOC_TRIM_THRESHOLD_:-67108864}"
status=0
for b in "$dir"/qor_bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
