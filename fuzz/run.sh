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
# shellcheck source=SCRIPTDIR/../tests/script_library.sh
source "$(dirname "$0")/../tests/script_library.sh"

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET ...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse listing driver)
processes=${FUZZ_JOBS:-1}
seeds=$top/fuzz/corpus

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

# The targets make their fixtures in a folder of this run's, in memory where
# there is /dev/shm, removed here however a target ended: one killed at its
# time limit, or by a signal, cannot remove its own.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export QUOP_FUZZ_SCRATCH
  QUOP_FUZZ_SCRATCH=$(mktemp -d /dev/shm/quop-fuzz-run-XXXXXX)
  on_exit() { rm -rf "$QUOP_FUZZ_SCRATCH"; }
else
  export QUOP_FUZZ_SCRATCH=$work
fi

# One process of the fuzzer for the target, its output in its log, whose
# end it shows when the fuzzer finds something.
fuzz_process() {  # target, process number
  local log=$findings/$1.$2.log
  # -timeout makes an input that hangs a finding; the outer timeout guards the run itself.
  if ! timeout $((seconds + 120)) "$build/fuzz/${1}_fuzzer" -max_total_time="$seconds" -timeout=30 \
    -max_len="$(max_len "$1")" -print_final_stats=1 -artifact_prefix="$findings/$1-" \
    "$build/fuzz-corpus/$1" "$seeds/$1" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "the whole log is $log"
    return 1
  fi
}

echo "== fuzzing, $seconds s a target, $processes process(es) each"
for target in "${targets[@]}"; do
  fuzzer=$build/fuzz/${target}_fuzzer
  [ -x "$fuzzer" ] || fail "no fuzz target $fuzzer; build with -DQUOP_FUZZERS=ON"
  corpus=$build/fuzz-corpus/$target
  mkdir -p "$corpus"
  started=()
  for process in $(seq 1 "$processes"); do started+=(-- fuzz_process "$target" "$process"); done
  SIDE_BY_SIDE_FAILURE="fuzz target $target failed; the logs and the input are in $findings" \
    side_by_side "$work/$target" "${started[@]}"
  runs=0
  for process in $(seq 1 "$processes"); do
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/$target.$process.log")
    runs=$((runs + ${done_runs:-0}))
  done
  echo "$target: $runs runs in $seconds s, corpus $(find "$corpus" -type f | wc -l) inputs;" \
    "$(grep -h '^#[0-9]*.*DONE' "$findings/$target.1.log" | tail -n 1 | sed 's/^#[0-9]*[[:space:]]*DONE *//')"
done
