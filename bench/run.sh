#!/usr/bin/env bash
# Times quop against the floor under it, once for each set of kernels a
# build can hold: quop as shipped (every kernel its processor has), and
# built with QUOP_KERNELS="scalar;ssse3;avx2", "scalar;ssse3" and "scalar",
# each of which chooses the last kernel of its list where the processor
# runs it. A set whose last kernel this processor lacks is not run.
#
# The floor (read_write_floor) reads the input in 128 KiB blocks and writes
# exactly as many bytes as quop's own listing of it, filled by memset, in
# 128 KiB writes into a pipe enlarged to 1 MiB where one is used, as quop
# does (its reads and writes are both 128 KiB): what reading and writing
# alone cost. Each build is timed, with -p
# and without, against the floor of its own listing, the two one after the
# other in alternating order, round after round:
#   - to /dev/null;
#   - to a new file in tmpfs;
#   - through a pipe into cat on another core;
#   - through a pipe into cat on quop's own core.
# quop (and the floor) run pinned to one core. Each ratio is the median of
# the rounds' ratios of quop's time to the floor's, the lowest and highest
# beside it.
#
# Then the shipped quop against other listers on a smaller input (where
# installed: xxd, od, hexdump; also quop reading from cat, and a plain
# producer that writes quop's own listing into a pipe of the default size),
# and where valgrind is installed, the instructions per input byte of each
# build (4 MiB, with and without -p; valgrind's processor has no AVX-512),
# and where /usr/bin/time is, the peak resident memory.
#
#   bench/run.sh [MiB of input, 256] [rounds, 11] [MiB for the other listers, 16; 0: none]
#                [their rounds, 5]
#
# QUOP_BENCH_CORES="Q C": quop's core and the other core for cat (default:
# the last two by number); QUOP_BENCH_TMPFS: where the input and the output
# file go (default /dev/shm); QUOP_BENCH_BUILD: the folder that holds the
# builds, one folder for each set (default build-bench/); QUOP_BENCH_JOBS:
# parallel build jobs (default: JOBS, or every core).
set -euo pipefail
export LC_ALL=C
# shellcheck source=SCRIPTDIR/../tests/script_library.sh
source "$(dirname "$0")/../tests/script_library.sh"
mebibytes=${1:-256}
rounds=${2:-11}
peer_mebibytes=${3:-16}
peer_rounds=${4:-5}
cores=$(nproc)
read -r quop_core cat_core <<<"${QUOP_BENCH_CORES:-$((cores - 1)) $((cores - 2))}"
if [ "$cat_core" -lt 0 ]; then cat_core=$quop_core; fi
builds=${QUOP_BENCH_BUILD:-$top/build-bench}
jobs=${QUOP_BENCH_JOBS:-$jobs}

# The sets: a name, the list (empty: as shipped) and the kernel it is for.
set_names=(shipped avx2 ssse3 scalar)
set_lists=("" "scalar;ssse3;avx2" "scalar;ssse3" "scalar")
running=()         # the sets this processor runs
declare -A chosen  # the kernel each set's build chose here
for s in "${!set_names[@]}"; do
  folder="$builds/${set_names[s]}"
  configuration=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUOP_BENCHMARKS=ON)
  if [ -n "${set_lists[s]}" ]; then
    configuration+=("-DQUOP_KERNELS=${set_lists[s]}")
  else
    configuration+=(-UQUOP_KERNELS)
  fi
  cmake -S "$top" -B "$folder" "${configuration[@]}" >/dev/null
  targets=(quop quop_kernel_choice)
  [ "$s" -ne 0 ] || targets+=(make_bench_input read_write_floor plain_producer)
  cmake --build "$folder" -j "$jobs" --target "${targets[@]}" >/dev/null
  # Fails where the build holds a kernel it was not given.
  read -r -a kernels <<<"${set_lists[s]//;/ }"
  report=$("$folder/quop_kernel_choice" "${kernels[@]}") ||
    fail "QUOP_KERNELS=\"${set_lists[s]}\" did not build what it names"
  chosen[$s]=$(sed -n 's/^chosen: //p' <<<"$report")
  if [ "$s" -eq 0 ] || [ "${chosen[$s]}" = "${kernels[-1]}" ]; then running+=("$s"); fi
done
shipped="$builds/shipped"
floor="$shipped/bench/read_write_floor"

tmpfs=${QUOP_BENCH_TMPFS:-/dev/shm}
move_work "$tmpfs"
input="$work/random.bin"
"$shipped/bench/make_bench_input" "$mebibytes" >"$input"
bytes=$(stat -c %s "$input")
output="$work/output.txt"

declare -A listing_bytes  # set,mode: the size of that build's listing
modes=(plain paged)
mode_option() { [ "$1" = plain ] || echo -p; }
for s in "${running[@]}"; do
  for mode in "${modes[@]}"; do
    # shellcheck disable=SC2046  # -p or nothing
    listing_bytes[$s,$mode]=$("$builds/${set_names[s]}/quop" $(mode_option "$mode") "$input" | wc -c)
  done
done

# Runs a command with its output where the sink says, pinned; leaves its
# time in microseconds in `elapsed`.
elapsed=0
timed() { # sink, command and arguments
  local sink=$1 start end
  shift
  rm -f "$output" # the last run's file is freed here, not by the truncation in the timed run
  start=${EPOCHREALTIME/./}
  case $sink in
    null) taskset -c "$quop_core" "$@" >/dev/null ;;
    file) taskset -c "$quop_core" "$@" >"$output" ;;
    cat) taskset -c "$quop_core" "$@" | taskset -c "$cat_core" cat >/dev/null ;;
    same) taskset -c "$quop_core" "$@" | taskset -c "$quop_core" cat >/dev/null ;;
    from_cat) taskset -c "$cat_core" cat "$input" | taskset -c "$quop_core" "$@" >/dev/null ;;
  esac
  end=${EPOCHREALTIME/./}
  elapsed=$((end - start))
}

# Times two commands, given as the names of arrays, each with its sink,
# the first before the second in even rounds and after it in odd ones;
# appends the times to times[key,0] and times[key,1].
declare -A times
paired() { # round, key, first sink, first command's array, second sink, second command's array
  local -n first=$4 second=$6
  if (($1 % 2 == 0)); then
    timed "$3" "${first[@]}"
    times[$2,0]+="$elapsed "
    timed "$5" "${second[@]}"
    times[$2,1]+="$elapsed "
  else
    timed "$5" "${second[@]}"
    times[$2,1]+="$elapsed "
    timed "$3" "${first[@]}"
    times[$2,0]+="$elapsed "
  fi
}

sinks=(null file cat same)
for ((round = 0; round < rounds; ++round)); do
  for s in "${running[@]}"; do
    for mode in "${modes[@]}"; do
      quop_command=("$builds/${set_names[s]}/quop")
      [ "$mode" = plain ] || quop_command+=(-p)
      quop_command+=("$input")
      # shellcheck disable=SC2034  # used through paired's references
      floor_command=("$floor" --bytes "${listing_bytes[$s,$mode]}" "$input")
      for sink in "${sinks[@]}"; do
        paired "$round" "$s,$mode,$sink" "$sink" quop_command "$sink" floor_command
      done
    done
  done
done
rm -f "$output"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Round by round, the first command's time over the second's.
ratios() { # key
  local -a own other
  read -r -a own <<<"${times[$1,0]}"
  read -r -a other <<<"${times[$1,1]}"
  for r in "${!own[@]}"; do echo "${own[r]} ${other[r]}"; done | awk '{ print $1 / $2 }'
}
summary() { # key: the median ratio and the lowest and highest
  local all
  all=$(ratios "$1" | sort -g)
  printf '%.2f (%.2f-%.2f)' "$(median <<<"$all")" "$(head -n 1 <<<"$all")" "$(tail -n 1 <<<"$all")"
}
rate() { # key, which command: MB/s of input at the median time
  local -a own
  read -r -a own <<<"${times[$1,$2]}"
  printf '%s\n' "${own[@]}" | median | awk -v b="$bytes" '{ printf "%.0f", b / $1 }'
}
rates() { echo "$(rate "$1" 0) / $(rate "$1" 1)"; } # key: quop's and the floor's

where() {
  case $1 in
    null) echo "/dev/null" ;;
    file) echo "file in $tmpfs" ;;
    cat) echo "pipe, cat on core $cat_core" ;;
    same) echo "pipe, cat on core $quop_core" ;;
  esac
}
model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
family=$(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ' || true)
model+=${family:+ (family $family)}
avx512=$(grep -m1 -o -w -E 'avx512(f|bw|vl|vbmi)' /proc/cpuinfo | sort -u | paste -s -d, - || true)
echo "input: $mebibytes MiB of pseudo-random bytes in $tmpfs, $rounds alternating paired rounds"
echo "machine: $model, ${avx512:+AVX-512 flags: $avx512, }$(nproc --all) cores, $(uname -sr)"
echo "quop and the floor on core $quop_core, cat on core $cat_core or on quop's"
for s in "${!set_names[@]}"; do
  list=${set_lists[s]:-every kernel}
  if [[ " ${running[*]} " == *" $s "* ]]; then
    echo "  ${set_names[s]} ($list): chooses ${chosen[$s]}"
  else
    echo "  ${set_names[s]} ($list): not run, this processor lacks ${set_names[s]} (the build chooses ${chosen[$s]})"
  fi
done

header() { # title of the first column, then each set's
  printf '| %-24s | %-3s |' "$1" "-p"
  for s in "${!set_names[@]}"; do
    if [[ " ${running[*]} " == *" $s "* ]]; then
      printf ' %-18s |' "${set_names[s]}: ${chosen[$s]}"
    else
      printf ' %-18s |' "${set_names[s]}"
    fi
  done
  echo
  printf '|%s|%s|' -------------------------- -----
  for _ in "${set_names[@]}"; do printf '%s|' --------------------; done
  echo
}
cell() { # set, then what to show where it runs
  local s=$1
  shift
  if [[ " ${running[*]} " == *" $s "* ]]; then printf ' %-18s |' "$("$@")"; else printf ' %-18s |' "not run"; fi
}

table() { # title, then what shows a set's measurement
  local title=$1 show=$2 sink mode s
  echo
  echo "$title"
  header output
  for sink in "${sinks[@]}"; do
    for mode in "${modes[@]}"; do
      printf '| %-24s | %-3s |' "$(where "$sink")" "$([ "$mode" = plain ] && echo no || echo yes)"
      for s in "${!set_names[@]}"; do cell "$s" "$show" "$s,$mode,$sink"; done
      echo
    done
  done
}
table "quop's time over the floor's (the median of the rounds, the lowest and highest):" summary
table "MB/s of input at the median time, quop and (after /) its floor:" rates

if [ "$peer_mebibytes" -gt 0 ]; then
  small="$work/peers.bin"
  "$shipped/bench/make_bench_input" "$peer_mebibytes" >"$small"
  small_listing="$work/peers.txt"
  "$shipped/quop" "$small" >"$small_listing"
  input=$small # what cat gives quop in the from_cat sink
  bytes=$(stat -c %s "$small")
  peer_names=("quop from cat" "plain producer")
  for peer in xxd "od -A d -t x1z" "hexdump -C"; do
    if command -v "${peer%% *}" >/dev/null; then peer_names+=("$peer"); fi
  done
  # shellcheck disable=SC2034  # used through paired's references
  quop_command=("$shipped/quop" "$small")
  for ((round = 0; round < peer_rounds; ++round)); do
    for t in "${!peer_names[@]}"; do
      case ${peer_names[t]} in
        "quop from cat") peer_command=("$shipped/quop") ;;
        "plain producer") peer_command=("$shipped/bench/plain_producer" "$small_listing") ;;
        *) read -r -a peer_command <<<"${peer_names[t]}" && peer_command+=("$small") ;;
      esac
      if [ "$t" -eq 0 ]; then
        paired "$round" "peer,$t,null" from_cat peer_command null quop_command
      else
        for sink in null file cat; do
          paired "$round" "peer,$t,$sink" "$sink" peer_command "$sink" quop_command
        done
      fi
    done
  done
  rm -f "$output"
  echo
  echo "other listers on $peer_mebibytes MiB, $peer_rounds rounds: their time over the shipped quop's" \
    "(${chosen[0]}), the median and the lowest and highest; quop from cat reads its input from a pipe"
  printf '| %-16s | %-22s | %-22s | %-22s |\n' lister "$(where null)" "$(where file)" "$(where cat)"
  printf '|%s|%s|%s|%s|\n' ------------------ ------------------------ ------------------------ ------------------------
  for t in "${!peer_names[@]}"; do
    printf '| %-16s |' "${peer_names[t]}"
    for sink in null file cat; do
      if [ "$t" -eq 0 ] && [ "$sink" != null ]; then printf ' %-22s |' ""; else printf ' %-22s |' "$(summary "peer,$t,$sink")"; fi
    done
    echo
  done
fi

small="$work/small.bin"
"$shipped/bench/make_bench_input" 4 >"$small"
if command -v valgrind >/dev/null; then
  instructions() { # quop, its options; prints instructions per byte of the small input
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" "$small" >/dev/null 2>"$work/callgrind.log"
    awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out" |
      awk -v b="$(stat -c %s "$small")" '{ print $1 / b }'
  }
  echo
  echo "instructions per input byte (callgrind, 4 MiB), with the kernel each build chooses under valgrind:"
  for s in "${!set_names[@]}"; do
    folder="$builds/${set_names[s]}"
    under=$(valgrind -q "$folder/quop_kernel_choice" 2>/dev/null | sed -n 's/^chosen: //p')
    plain=$(instructions "$folder/quop")
    paginated=$(instructions "$folder/quop" -p)
    printf '  %-8s %-7s %.2f, with -p %.2f (%+.1f %%)\n' "${set_names[s]}" "$under:" "$plain" "$paginated" \
      "$(awk -v a="$plain" -v b="$paginated" 'BEGIN { print (b / a - 1) * 100 }')"
  done
fi
if [ -x /usr/bin/time ]; then
  peak() { /usr/bin/time -f %M "$shipped/quop" "$1" 2>&1 >/dev/null | tail -n 1; }
  echo "peak resident memory: $(peak "$small") KiB for 4 MiB, $(peak "$work/random.bin") KiB for $mebibytes MiB"
fi
