#!/usr/bin/env bash
# Runs each fuzz target for a bounded time and fails on the first finding.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET ...]
#
# BUILD_DIR holds the targets in fuzz/ (the sanitize preset builds them into
# build-sanitize). SECONDS is the time per target; 0 skips fuzzing. The
# targets are parse, listing and driver unless named. FUZZ_JOBS=N runs N
# processes per target at once, sharing one corpus. New inputs go to
# BUILD_DIR/fuzz-corpus/<target>, findings and logs to BUILD_DIR/fuzz-findings;
# the seeds in fuzz/corpus stay as they are.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET ...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse listing driver)
jobs=${FUZZ_JOBS:-1}
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"

if [ "$seconds" -eq 0 ]; then
  echo "== fuzzing skipped (0 seconds)"
  exit 0
fi

# Longest inputs: a listing input must be able to fill the 128 KiB output
# buffer with data alone; an argument counts up to 80 characters.
max_len() {
  case $1 in
    listing) echo 32768 ;;
    *) echo 20000 ;;
  esac
}

findings=$build/fuzz-findings
mkdir -p "$findings"
echo "== fuzzing, $seconds s a target, $jobs process(es) each"
for target in "${targets[@]}"; do
  fuzzer=$build/fuzz/${target}_fuzzer
  if [ ! -x "$fuzzer" ]; then
    echo "no fuzz target $fuzzer; build with -DQUOP_FUZZERS=ON" >&2
    exit 1
  fi
  corpus=$build/fuzz-corpus/$target
  mkdir -p "$corpus"
  pids=()
  for job in $(seq 1 "$jobs"); do
    # -timeout makes an input that hangs a finding; the outer timeout guards the run itself.
    timeout $((seconds + 120)) "$fuzzer" -max_total_time="$seconds" -timeout=30 \
      -max_len="$(max_len "$target")" -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$corpus" "$seeds/$target" >"$findings/$target.$job.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for job in $(seq 1 "$jobs"); do
    if ! wait "${pids[$((job - 1))]}"; then
      tail -n 60 "$findings/$target.$job.log"
      echo "fuzz target $target failed; the log is $findings/$target.$job.log," \
        "the input in $findings" >&2
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || exit 1
  runs=0
  for job in $(seq 1 "$jobs"); do
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/$target.$job.log")
    runs=$((runs + ${done_runs:-0}))
  done
  echo "$target: $runs runs in $seconds s, corpus $(find "$corpus" -type f | wc -l) inputs;" \
    "$(grep -h '^#[0-9]*.*DONE' "$findings/$target.1.log" | tail -n 1 | sed 's/^#[0-9]*[[:space:]]*DONE *//')"
done
