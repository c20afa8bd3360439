#!/usr/bin/env bash
# Runs one step of a make target and prints its wall time; with QOR_STEP_TIMES set, also appends
# "<seconds><TAB><status><TAB><name>" to that file, from which .ci/run prints the table at the end.
# Usage: scripts/timed-step.sh NAME COMMAND [ARGS...]
set -uo pipefail
name="$1"
shift
start=$(date +%s.%N)
"$@"
status=$?
seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
echo "step '$name': ${seconds}s (exit $status)"
if [[ -n ${QOR_STEP_TIMES:-} ]]; then
  printf '%s\t%s\t%s\n' "$seconds" "$status" "$name" >>"$QOR_STEP_TIMES"
fi
exit $status
