#!/usr/bin/env bash
# Runs every benchmark program in the given build tree; further arguments go to each program. Fails when a program
# fails or any of its benchmarks reports an error (SkipWithError), so a benchmark that stopped measuring shows.
set -euo pipefail
dir="$1"
shift
shopt -s nullglob
# glibc serves blocks above its (moving) mmap threshold, such as a fresh zlib stream, with mmap and trims the heap
# after large frees; which of the two a run gets flips between runs and doubles the bare ad exchange's cost. Fixed
# thresholds give both sides of every benchmark the same, steady allocator.
export MALLOC_MMAP_THRESHOLD_="${MALLOC_MMAP_THRESHOLD_:-8388608}"
export MALLOC_TRIM_THRESHOLD_="${MALLOC_TRIM_THRESHOLD_:-67108864}"
report="$(mktemp -d)"
trap 'rm -rf "$report"' EXIT
status=0
failed=()
for b in "$dir"/qor_bench_*; do
  [[ -x "$b" ]] || continue
  name="$(basename "$b")"
  echo "== $name"
  # The JSON report holds every run, errored ones included; the console may show aggregates only.
  if ! "$b" --benchmark_counters_tabular=true --benchmark_out="$report/$name.json" --benchmark_out_format=json "$@"; then
    status=1
    failed+=("$name: the program failed")
  fi
  if [[ -f "$report/$name.json" ]]; then
    while IFS= read -r line; do
      status=1
      failed+=("$name: $line")
    done < <(python3 - "$report/$name.json" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    runs = json.load(f).get("benchmarks", [])
for run in runs:
    if run.get("error_occurred"):
        print(f"{run.get('name', '?')}: {run.get('error_message', '')}")
PY
)
  else
    status=1
    failed+=("$name: no report was written")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo
  echo "make bench: benchmarks that did not measure:"
  printf '  %s\n' "${failed[@]}"
fi
exit $status
