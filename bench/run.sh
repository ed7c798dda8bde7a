#!/usr/bin/env bash
# Times quop against xxd, od and hexdump (each where installed) on the same
# deterministic input, to /dev/null and through a pipe, and prints MB/s and
# how many times faster quop is. Runs alternate between the tools, and each
# ratio is the median of the ratios of the rounds.
#
#   bench/run.sh [MiB of input, default 64] [rounds, default 7]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mebibytes=${1:-64}
rounds=${2:-7}

build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUOP_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/random.bin"
"$build/bench/make_bench_input" "$mebibytes" >"$input"
bytes=$(stat -c %s "$input")

names=(quop)
commands=("$build/quop $input")
add_tool() {  # name, command line; only when the program is installed
  if command -v "${2%% *}" >/dev/null; then
    names+=("$1")
    commands+=("$2")
  fi
}
add_tool xxd "xxd $input"
add_tool "od -A d -t x1z" "od -A d -t x1z $input"
add_tool "hexdump -C" "hexdump -C $input"

nanoseconds() {  # a shell command line, run once
  local start end
  start=$(date +%s%N)
  sh -c "$1"
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
for sink in null pipe; do
  for ((round = 0; round < rounds; ++round)); do
    for t in "${!names[@]}"; do
      if [ "$sink" = null ]; then line="${commands[t]} >/dev/null"; else line="${commands[t]} | cat >/dev/null"; fi
      times[$sink,$t]+="$(nanoseconds "$line") "
    done
  done
done

echo "input: $mebibytes MiB of pseudo-random bytes, $rounds alternating rounds"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, $(uname -sr)"
echo
printf '| %-16s | %16s | %16s | %16s | %16s |\n' tool "MB/s, /dev/null" "quop is x faster" "MB/s, pipe" "quop is x faster"
printf '|%s|%s|%s|%s|%s|\n' ------------------ ------------------ ------------------ ------------------ ------------------
for t in "${!names[@]}"; do
  row=()
  for sink in null pipe; do
    read -r -a own <<<"${times[$sink,$t]}"
    read -r -a quop <<<"${times[$sink,0]}"
    rate=$(printf '%s\n' "${own[@]}" | median | awk -v b="$bytes" '{ printf "%.0f", b / ($1 / 1e9) / 1e6 }')
    ratio=$(for r in "${!own[@]}"; do echo "${own[r]} ${quop[r]}"; done |
      awk '{ print $1 / $2 }' | median | awk '{ printf "%.1f", $1 }')
    row+=("$rate" "$ratio")
  done
  printf '| %-16s | %16s | %16s | %16s | %16s |\n' "${names[t]}" "${row[@]}"
done
