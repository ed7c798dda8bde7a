# shellcheck shell=bash
# What the project's shell scripts share: sourced, after `set -euo pipefail`,
# by ./run-tests.sh, ./release.sh, the scripts in tests/ and tests/cross/,
# fuzz/run.sh and bench/run.sh. It sets
#   top           the checkout
#   jobs          how many compilers and tests run at once: JOBS, or the
#                 number of cores
#   werror        ON, so that a warning fails the build in every run
#   work          a temporary folder, removed at exit, after on_exit when
#                 the script defines one (move_work puts it elsewhere)
#   package_into  empty; a script given --package-into DIR sets it to DIR,
#                 builds and checks its package only, and deliver copies
#                 the package there (./release.sh gathers them so)
# and gives the steps below. No function here is defined again elsewhere.

# A command substitution fails as the script would, where a step inside it fails.
shopt -s inherit_errexit
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
script_name=$(basename "$0")
jobs=${JOBS:-$(nproc)}
werror=ON
gtest_source=/usr/src/googletest
package_into=
# Zig's C++ toolchain, at the version the Zig toolchain files were made with.
zig_pinned=0.17.1
# What quop must print for the five bytes "quop\n": the line that every
# built and packaged quop is tried with.
sample_line='000000 | 71 75 6f 70 0a                                   |quop.           |'

fail() {
  echo "$script_name: $*" >&2
  exit 1
}

# The revision, as typed in CMakeLists.txt's project(): the one place it is.
project_version() {
  local version
  version=$(sed -n 's/^project(quop VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
  [ -n "$version" ] || fail "no VERSION in CMakeLists.txt's project()"
  echo "$version"
}

# Each pattern of a gtest filter that leaves tests out must match one: a
# renamed test would otherwise leave a dead exclusion and run unnoticed.
check_exclusions() {  # test executable, patterns
  local tests=$1 pattern
  shift
  for pattern; do
    "$tests" --gtest_list_tests --gtest_filter="$pattern" | grep -q '^  ' ||
      fail "the exclusion $pattern matches no test of $(basename "$tests")"
  done
}

need_tools() {  # commands
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
  done
}

# Installs the Debian packages that give what is missing here, with sudo
# when not root. A thing to look for is a command, or a path (a pattern
# with a slash, as the shell expands it) for a file that has no command.
install_missing() {  # pairs of a command or path and the package that has it
  local packages=() as_root=()
  while [ $# -ge 2 ]; do
    case $1 in
      */*) compgen -G "$1" >/dev/null || packages+=("$2") ;;
      *) command -v "$1" >/dev/null || packages+=("$2") ;;
    esac
    shift 2
  done
  [ ${#packages[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "== installing ${packages[*]}"
  # On a machine just started another apt may hold the lock for a while.
  local try
  for try in 1 2 3 4 5 6; do
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=120 update -qq && break
    [ "$try" -lt 6 ] || fail "apt-get update failed"
    sleep 20
  done
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq "${packages[@]}" >/dev/null
}

# Zig's C++ toolchain from PyPI (ziglang), installed where another version is.
install_zig() {
  [ "$(python3 -m ziglang version 2>/dev/null)" != "$zig_pinned" ] || return 0
  echo "== installing ziglang $zig_pinned"
  python3 -m pip install --quiet --disable-pip-version-check --break-system-packages \
    "ziglang==$zig_pinned" || fail "cannot install ziglang $zig_pinned with pip"
}

# Cross builds compile GoogleTest from its sources with their own compiler.
need_googletest() {
  [ -e "$gtest_source/CMakeLists.txt" ] ||
    fail "GoogleTest's sources are missing (Debian package googletest)"
}

work=$(mktemp -d)
remove_work() {
  if declare -F on_exit >/dev/null; then on_exit; fi
  rm -rf "$work"
}
trap remove_work EXIT
# For a script whose temporary files must lie elsewhere, such as in a tmpfs:
# work becomes a new folder there, removed at exit all the same.
move_work() {  # folder to make it in
  local old=$work
  work=$(mktemp -d "$1/quop.XXXXXXXXXX")
  rm -rf "$old"
}

# Runs commands side by side, each with its output in a log of its own, and
# waits for them all. Each command is a function or program and its
# arguments, every word as given, after a word -- that starts it:
#   side_by_side "$work/logs" -- fuzz_process listing 1 -- build_core_with_gcc "$native"
# so no command can hold the word -- itself. As each ends, its words are
# printed with its time and the processor time it took, then the last lines
# of its log when it passed and the whole log when it failed. When any
# failed, the script fails with SIDE_BY_SIDE_FAILURE, or a line naming them.
# Call it as a command of its own, never as the left side of || or &&, nor
# inside if: there bash would run every command given with errexit off.
# SIDE_BY_SIDE_TAIL sets how many lines a passed one shows (none unless
# set), SIDE_BY_SIDE_AT_ONCE how many run at once (all unless set): the
# others start in their order as those running end.
side_by_side() {  # log folder, then each command after a --
  local logs=$1
  shift
  [ "${1:-}" = -- ] || fail "side_by_side: each command must start with --"
  # Every word in one list, and where each command's words start and how many.
  local words=() starts=() lengths=() word
  for word; do
    if [ "$word" = -- ]; then
      starts+=(${#words[@]})
      lengths+=(0)
    else
      words+=("$word")
      lengths[-1]=$((lengths[-1] + 1))
    fi
  done
  local count=${#starts[@]} length
  for length in "${lengths[@]}"; do
    [ "$length" -gt 0 ] || fail "side_by_side: a -- with no command after it"
  done
  rm -rf "$logs"
  mkdir -p "$logs"
  local -A log_of=() label_of=() started_at=()
  local command=() pid log label
  local next=0 at_once=${SIDE_BY_SIDE_AT_ONCE:-$count}
  local failures=() status took
  while [ "$next" -lt "$count" ] || [ ${#log_of[@]} -gt 0 ]; do
    while [ "$next" -lt "$count" ] && [ ${#log_of[@]} -lt "$at_once" ]; do
      command=("${words[@]:starts[next]:lengths[next]}")
      # A long command, such as a shard with its gtest filter, shows its start.
      label=${command[*]}
      [ ${#label} -le 100 ] || label="${label:0:100} ..."
      log=$logs/$next-$(IFS=-; echo "${command[*]}" | tr -c 'A-Za-z0-9_.\n-' _ | cut -c 1-100).log
      (
        # A function run as the left side of || would run with errexit
        # off, and pass whatever failed before its last command: it runs
        # in a subshell of its own, with errexit on, as the scripts do.
        set +e
        (
          set -e
          "${command[@]}"
        ) >"$log" 2>&1 </dev/null
        status=$?
        # The second line is the processor time of all that the command started.
        times >"$log.cpu"
        exit "$status"
      ) &
      log_of[$!]=$log
      label_of[$!]=$label
      started_at[$!]=$SECONDS
      next=$((next + 1))
    done
    status=0
    wait -n -p pid "${!log_of[@]}" || status=$?
    log=${log_of[$pid]}
    label=${label_of[$pid]}
    took="$((SECONDS - started_at[$pid])) s, $(processor_seconds <"$log.cpu") s of processor time"
    if [ "$status" -eq 0 ]; then
      echo "-- $label: passed in $took"
      tail -n "${SIDE_BY_SIDE_TAIL:-0}" "$log" | sed 's/^/   /'
    else
      echo "-- $label: FAILED (exit $status) after $took; its log, $log:" >&2
      sed 's/^/   /' "$log" >&2
      failures+=("$label")
    fi
    unset "log_of[$pid]" "label_of[$pid]"
  done
  [ ${#failures[@]} -eq 0 ] ||
    fail "${SIDE_BY_SIDE_FAILURE:-${failures[*]} failed (the logs are above, and in $logs)}"
}

# The seconds of user and system time that the children took, from what
# `times` prints.
processor_seconds() {
  sed -n 2p | tr 'ms' '  ' | awk '{ printf "%d", $1 * 60 + $2 + $3 * 60 + $4 }'
}

# A release build of the checkout, warnings as errors.
configure() {  # build folder, then cmake options
  local folder=$1
  shift
  cmake -S "$top" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DQUOP_WARNINGS_AS_ERRORS="$werror" "$@" >/dev/null
}

# quop names itself after its path, and the end-to-end tests expect what it
# prints for a name within the 80 characters it looks at; a copy in a short
# path keeps it so wherever the checkout is.
short_copy() {  # executable, name of the copy; prints the copy's path
  local folder
  folder=$(mktemp -d "$work/run.XXXXXX")
  cp "$1" "$folder/$2"
  echo "$folder/$2"
}

# The native build whose test executables run against the quop under test:
# the built folder given, made absolute, or else one configured and built
# here. Prints the folder, and what the build shows to stderr:
#   native=$(native_build "$given" "$build/native" quop_end_to_end_tests)
native_build() {  # folder given (or empty), folder for a build made here, then targets
  local given=$1 folder=$2
  shift 2
  if [ -n "$given" ]; then
    folder=$(cd "$given" && pwd)
  else
    echo "== native build of the end-to-end tests" >&2
    configure "$folder" -DBUILD_TESTING=ON
    cmake --build "$folder" -j "$jobs" --target "$@" >&2
  fi
  local wanted
  for wanted; do
    [ -e "$folder/$wanted" ] || [ -e "$folder/tests/$wanted" ] || fail "$folder has no $wanted"
  done
  echo "$folder"
}

# Runs a command, such as the native end-to-end tests, with the environment
# that points the end-to-end tests at another quop (tests/e2e/target.h):
# its path, the runner words before it, and the line end it must write.
against_target() {  # executable, runner words, line end (lf or crlf), then the command
  local executable=$1 runner=$2 line_end=$3
  shift 3
  QUOP_TEST_EXECUTABLE=$executable QUOP_TEST_RUNNER=$runner QUOP_TEST_LINE_END=$line_end "$@"
}

# The end-to-end tests of the native build folder against another quop, in
# one shard a core, side by side; prints how many passed.
end_to_end_in_shards() {  # native build folder, executable, runner words, line end (lf or crlf), gtest filter
  local shards=() shard
  for ((shard = 0; shard < jobs; shard++)); do shards+=(-- end_to_end_shard "$shard" "$@"); done
  side_by_side "$work/e2e" "${shards[@]}"
  grep -h '^\[  PASSED  \]' "$work"/e2e/*.log | awk '{ n += $4 } END { print n " end-to-end tests passed" }'
}
end_to_end_shard() {  # shard number, then end_to_end_in_shards's arguments
  local shard=$1 native=$2 quop=$3 runner=$4 line_end=$5 filter=$6
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard against_target "$quop" "$runner" "$line_end" \
    timeout 600 "$native/tests/quop_end_to_end_tests" --gtest_brief=1 --gtest_filter="$filter"
}

# The quop given lists the sample as it must.
check_sample_listing() {  # the command that runs quop, the executable last
  [ -e "$work/sample.bin" ] || printf 'quop\n' >"$work/sample.bin"
  "$@" "$work/sample.bin" | grep -qxF "$sample_line" || fail "${*: -1} lists wrongly"
}

# No program interpreter and no shared libraries.
check_static() {  # readelf, executable
  if "$1" -lW "$2" | grep -q 'Requesting program interpreter' || "$1" -dW "$2" | grep -q NEEDED; then
    fail "$2 is not fully static"
  fi
}

# The static package holds the executable, the manual page and the licence,
# and the executable it holds lists the sample.
check_static_package() {  # build folder, processor, then the command that runs an executable
  local folder=$1 processor=$2
  shift 2
  local name
  name="quop-$(project_version)-linux-$processor-static"
  rm -f "$folder"/quop-*.tar.gz
  (cd "$folder" && cpack -G TGZ >/dev/null)
  [ -e "$folder/$name.tar.gz" ] || fail "cpack in $folder made no $name.tar.gz"
  local contents path
  contents=$(tar -tzf "$folder/$name.tar.gz")
  for path in bin/quop share/man/man1/quop.1 share/doc/quop/LICENSE; do
    grep -qxF "$name/$path" <<<"$contents" || fail "$name.tar.gz lacks $path"
  done
  mkdir -p "$work/$processor"
  tar -xzf "$folder/$name.tar.gz" -C "$work/$processor"
  check_sample_listing "$@" "$work/$processor/$name/bin/quop"
  echo "packaged: $name.tar.gz"
  deliver "$folder/$name.tar.gz"
}

# With --package-into, a checked package is copied there.
deliver() {  # package
  [ -z "$package_into" ] || cp "$1" "$package_into/"
}

# A script's --package-into DIR, made absolute, since the scripts change folder.
package_folder() {  # folder
  [ -n "$1" ] || fail "--package-into needs a folder"
  mkdir -p "$1"
  (cd "$1" && pwd)
}
