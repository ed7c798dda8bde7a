#!/usr/bin/env bash
# Times quop on the same deterministic input against its peers, xxd, od and
# hexdump (each where installed), and against two yardsticks:
#   - the floor, a program that reads the input in 64 KiB blocks and writes
#     about as many bytes as quop's listing of it, filled by memset, into a pipe
#     sized as quop sizes it and in blocks as large as quop's: what reading
#     and writing alone cost;
#   - a plain producer, which writes quop's own listing from a mapped file in
#     128 KiB writes into a pipe of the default size: what the pipe costs a
#     writer that does nothing else.
# Each runs to /dev/null, to a file and through a pipe into cat; quop also
# reads its input from cat. Runs alternate between the tools, and each ratio
# is the median of the ratios of the rounds, the lowest and highest beside
# it. Then, where valgrind is installed, the instructions per input byte
# (4 MiB, with and without -p), and where /usr/bin/time is, the peak
# resident memory.
#
#   bench/run.sh [MiB of input, default 64] [rounds, default 7]
#
# The script builds quop into build-bench/; QUOP_BENCH_BUILD names another
# build folder, configured with -DQUOP_BENCHMARKS=ON, to use instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mebibytes=${1:-64}
rounds=${2:-7}

if [ -n "${QUOP_BENCH_BUILD:-}" ]; then
  build=$(cd "$QUOP_BENCH_BUILD" && pwd)
else
  build="$top/build-bench"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUOP_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target quop make_bench_input read_write_floor plain_producer >/dev/null
quop="$build/quop"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/random.bin"
"$build/bench/make_bench_input" "$mebibytes" >"$input"
bytes=$(stat -c %s "$input")
listing="$work/listing.txt"
"$quop" "$input" >"$listing"

names=(quop "cat | quop" "read/write floor" "plain producer")
commands=("$quop $input" "cat $input | $quop" "$build/bench/read_write_floor $input"
  "$build/bench/plain_producer $listing")
add_tool() { # name, command line; only when the program is installed
  if command -v "${2%% *}" >/dev/null; then
    names+=("$1")
    commands+=("$2")
  fi
}
add_tool xxd "xxd $input"
add_tool "od -A d -t x1z" "od -A d -t x1z $input"
add_tool "hexdump -C" "hexdump -C $input"

nanoseconds() { # a shell command line, run once
  local start end
  start=$(date +%s%N)
  sh -c "$1"
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

sinks=(null file pipe)
declare -A times
output="$work/output.txt"
for sink in "${sinks[@]}"; do
  for ((round = 0; round < rounds; ++round)); do
    for t in "${!names[@]}"; do
      case $sink in
        null) line="${commands[t]} >/dev/null" ;;
        file) line="${commands[t]} >$output" ;;
        pipe) line="${commands[t]} | cat >/dev/null" ;;
      esac
      # The last run's file is freed here, not by the truncation in the timed run.
      rm -f "$output"
      times[$sink,$t]+="$(nanoseconds "$line") "
    done
  done
done
rm -f "$output"

# Tool t's time over tool u's, round by round.
ratios() { # sink, t, u
  local -a own other
  read -r -a own <<<"${times[$1,$2]}"
  read -r -a other <<<"${times[$1,$3]}"
  for r in "${!own[@]}"; do echo "${own[r]} ${other[r]}"; done | awk '{ print $1 / $2 }'
}
ratio() { ratios "$@" | median; } # the median over the rounds
spread() { ratios "$@" | sort -g | awk 'NR == 1 { low = $1 } END { printf "%.2f-%.2f", low, $1 }'; }

echo "input: $mebibytes MiB of pseudo-random bytes, $rounds alternating rounds"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, $(uname -sr)"
echo
column='------------------'
printf '| %-16s | %16s | %16s | %16s | %16s | %16s | %16s |\n' tool "MB/s, /dev/null" "quop is x faster" \
  "MB/s, file" "quop is x faster" "MB/s, pipe" "quop is x faster"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "$column" "$column" "$column" "$column" "$column" "$column" "$column"
for t in "${!names[@]}"; do
  row=()
  for sink in "${sinks[@]}"; do
    read -r -a own <<<"${times[$sink,$t]}"
    rate=$(printf '%s\n' "${own[@]}" | median | awk -v b="$bytes" '{ printf "%.0f", b / ($1 / 1e9) / 1e6 }')
    row+=("$rate" "$(ratio "$sink" "$t" 0 | awk '{ printf "%.2f", $1 }')")
  done
  printf '| %-16s | %16s | %16s | %16s | %16s | %16s | %16s |\n' "${names[t]}" "${row[@]}"
done
echo
for sink in "${sinks[@]}"; do
  case $sink in
    null) where="to /dev/null" ;;
    file) where="to a file" ;;
    pipe) where="through a pipe" ;;
  esac
  echo "$where: quop takes $(ratio "$sink" 0 2 | awk '{ printf "%.2f", $1 }') times the floor's time" \
    "(rounds $(spread "$sink" 0 2)); cat | quop takes $(ratio "$sink" 1 0 | awk '{ printf "%.2f", $1 }')" \
    "times quop's ($(spread "$sink" 1 0))"
done
echo "quop | cat is $(ratio pipe 3 0 | awk '{ printf "%.2f", $1 }') times as fast as plain producer | cat" \
  "($(spread pipe 3 0))"

small="$work/small.bin"
"$build/bench/make_bench_input" 4 >"$small"
if command -v valgrind >/dev/null; then
  instructions() { # quop's arguments; prints instructions per byte of the small input
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$quop" "$@" >/dev/null 2>"$work/callgrind.log"
    awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out" |
      awk -v b="$(stat -c %s "$small")" '{ print $1 / b }'
  }
  plain=$(instructions "$small")
  paginated=$(instructions -p "$small")
  echo
  printf 'instructions per input byte (callgrind, 4 MiB): %.2f, with -p %.2f (%+.1f %%)\n' \
    "$plain" "$paginated" "$(awk -v a="$plain" -v b="$paginated" 'BEGIN { print (b / a - 1) * 100 }')"
fi
if [ -x /usr/bin/time ]; then
  peak() { /usr/bin/time -f %M "$quop" "$1" 2>&1 >/dev/null | tail -n 1; }
  echo "peak resident memory: $(peak "$small") KiB for 4 MiB, $(peak "$input") KiB for $mebibytes MiB"
fi
