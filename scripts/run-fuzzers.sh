#!/usr/bin/env bash
# Runs every fuzz target in the given build tree, up to <jobs> targets at once (each target is one process on one
# core), in one of two modes:
#   explore <seconds> <jobs>   each target for a bounded time with a random seed, on a corpus that keeps what
#                              earlier runs found (<build dir>/corpus/<target>): for finding new faults by hand.
#   fixed <runs> <seed> <jobs> each target for exactly <runs> inputs with libFuzzer seed <seed>, from its seed
#                              corpus alone: the same tree gives the same inputs and the same answer (CI).
# Usage: scripts/run-fuzzers.sh <build dir> explore [seconds, 30] [jobs, nproc]
#        scripts/run-fuzzers.sh <build dir> fixed [runs, 20000] [seed, 1] [jobs, nproc]
set -euo pipefail
dir="$1"
mode="${2:-explore}"
case "$mode" in
  explore) seconds="${3:-30}"; jobs="${4:-$(nproc)}" ;;
  fixed) runs="${3:-20000}"; seed="${4:-1}"; jobs="${5:-$(nproc)}" ;;
  *) echo "run-fuzzers: unknown mode '$mode' (explore or fixed)" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
artifacts="$root/fuzz/artifacts"
shopt -s nullglob
symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
if [[ -n "$symbolizer" ]]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; fi

# Fixed runs of a target whose every input starts a media pipeline (its threads and plugins) take a twentieth of
# the inputs: it runs about 20 a second under ASan, where the others run thousands.
declare -A fixed_runs_divisor=([VideoDecodeFuzz]=20)

run_one() {
  local f="$1" name stem seeds work i target_runs
  name="$(basename "$f")"
  stem="${name#qor_fuzz_}"
  seeds="$root/fuzz/corpus/$stem"
  local args=(-print_final_stats=1)
  if [[ "$mode" == explore ]]; then
    work="$dir/corpus/$stem"
    mkdir -p "$work" "$artifacts/$stem"
    if [[ -d "$seeds" ]]; then cp -n "$seeds"/* "$work"/ 2>/dev/null || true; fi
    args+=(-artifact_prefix="$artifacts/$stem/" -max_total_time="$seconds" "$work")
  else
    # New inputs go to a fresh first folder. libFuzzer orders the inputs it loads by size alone, and files of one
    # size in one folder come in the file system's order: one folder per seed, in name order, fixes the order.
    # No compared values steer the mutations: the identifiers the SDK draws at random would reach them.
    work="$dir/fuzz-fixed/$stem"
    rm -rf "$work"
    mkdir -p "$work/new"
    # The program starts from its work folder with relative paths and a fixed environment: the environment and
    # the arguments lie on its stack, whose layout moves the run, so a clone elsewhere would fuzz differently.
    target_runs=$((runs / ${fixed_runs_divisor[$stem]:-1}))
    args+=(-seed="$seed" -runs="$target_runs" -reload=0 -use_cmp=0 -artifact_prefix=./ new)
    i=0
    if [[ -d "$seeds" ]]; then
      while IFS= read -r -d '' s; do
        i=$((i + 1))
        mkdir -p "$work/seed-$(printf %03d "$i")"
        cp "$s" "$work/seed-$(printf %03d "$i")/"
        args+=("seed-$(printf %03d "$i")")
      done < <(find "$seeds" -maxdepth 1 -type f -print0 | LC_ALL=C sort -z)
    fi
  fi
  local status=0
  if [[ "$mode" == explore ]]; then
    "$f" "${args[@]}" > "$dir/$name.log" 2>&1 || status=1
  else
    (cd "$work" && env -i PATH=/usr/bin:/bin HOME=/tmp ${ASAN_SYMBOLIZER_PATH:+ASAN_SYMBOLIZER_PATH="$ASAN_SYMBOLIZER_PATH"} \
       "${launch[@]}" "../../$name" "${args[@]}") > "$dir/$name.log" 2>&1 || status=1
  fi
  echo "$status" > "$dir/$name.status"
}

# Fixed runs start each target with address randomisation off: addresses reach libFuzzer's record of compared
# values (inlined library code compares pointers), and from there the inputs it makes.
launch=()
if [[ "$mode" == fixed ]]; then
  if [[ "$dir" != /* ]]; then dir="$(pwd)/$dir"; fi
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    launch=(setarch "$(uname -m)" -R)
  else
    echo "fuzz: cannot turn address randomisation off here; runs may differ from one to the next"
  fi
fi

targets=()
for f in "$dir"/qor_fuzz_*; do
  [[ -x "$f" && ! -d "$f" ]] || continue
  targets+=("$f")
  rm -f "$dir/$(basename "$f").status"
done
if [[ "$mode" == explore ]]; then
  echo "fuzz: ${#targets[@]} targets, ${seconds}s each with a random seed, $jobs at a time"
else
  echo "fuzz: ${#targets[@]} targets, $runs inputs each (fewer where a divisor says) with seed $seed from the seed corpus, $jobs at a time"
fi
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

# What a target ran: its inputs, and the coverage and corpus it ended with (equal for equal runs in fixed mode).
summary() {
  local log="$1" units cov
  units="$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$log" | tail -n 1 | grep -Eo '[0-9]+$' || true)"
  cov="$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1 | grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' || true)"
  echo "inputs: ${units:-?} ${cov}"
}

# Passing targets first and failing ones last, so the tail of a CI log names what failed.
failed=()
for f in "${targets[@]}"; do
  name="$(basename "$f")"
  if [[ "$(cat "$dir/$name.status" 2>/dev/null || echo 1)" == 0 ]]; then
    echo "== $name $(summary "$dir/$name.log")"
  else
    failed+=("$name")
  fi
done
for name in "${failed[@]}"; do
  stem="${name#qor_fuzz_}"
  echo "== $name FAILED $(summary "$dir/$name.log")"
  tail -n 60 "$dir/$name.log"
  input="$(grep -Eo "Test unit written to [^ ]+" "$dir/$name.log" | tail -n 1 | sed 's/^Test unit written to //' || true)"
  if [[ -n "$input" && "$input" != /* ]]; then input="$dir/fuzz-fixed/$stem/${input#./}"; fi
  if [[ -n "$input" && -f "$input" ]]; then
    echo "-- the input ($(stat -c %s "$input") bytes), in Base64:"
    head -c 4096 "$input" | base64 -w 0
    echo
    echo "-- to replay it: $dir/$name $input"
    echo "-- once the fault is mended (in the code, or in the target's check if the check is wrong), keep the input"
    echo "   as a seed, under a name that says what it holds:"
    echo "   cp $input fuzz/corpus/$stem/<name>"
  fi
done
if (( ${#failed[@]} > 0 )); then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} of ${#targets[@]} targets passed"
