# shellcheck shell=bash
# What the scripts that build quop another way than the release preset and
# test it share: sourced by tests/cross/linux.sh, tests/cross/windows.sh,
# tests/check_static.sh and ./release.sh, after `set -euo pipefail`. It sets
#   top           the checkout
#   jobs          how many compilers and tests run at once: JOBS, or the
#                 number of cores
#   werror        ON, so that a warning fails the build in every run
#   work          a temporary folder, removed at exit, after on_exit when
#                 the script defines one
#   package_into  empty; a script given --package-into DIR sets it to DIR,
#                 builds and checks its package only, and check_package
#                 copies the package there (./release.sh gathers them so)
# and gives the steps below.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
script_name=$(basename "$0")
jobs=${JOBS:-$(nproc)}
werror=ON
gtest_source=/usr/src/googletest
package_into=

fail() {
  echo "$script_name: $*" >&2
  exit 1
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

# Installs the Debian packages that give the commands missing here, with
# sudo when not root.
install_missing() {  # pairs of a command and the package that has it
  local packages=() as_root=()
  while [ $# -ge 2 ]; do
    command -v "$1" >/dev/null || packages+=("$2")
    shift 2
  done
  [ ${#packages[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "== installing ${packages[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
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
# the built folder given, or else one configured and built here.
native_build() {  # folder given (or empty), folder for a build made here, then targets
  local given=$1 own=$2
  shift 2
  if [ -n "$given" ]; then
    native=$(cd "$given" && pwd)
  else
    echo "== native build of the end-to-end tests"
    native=$own
    configure "$native" -DBUILD_TESTING=ON
    cmake --build "$native" -j "$jobs" --target "$@"
  fi
  local wanted
  for wanted; do
    [ -e "$native/$wanted" ] || [ -e "$native/tests/$wanted" ] || fail "$native has no $wanted"
  done
}

# Runs a command, such as the native end-to-end tests, with the environment
# that points the end-to-end tests at another quop (tests/e2e/run_quop.h):
# its path, the runner words before it, and the line end it must write.
against_target() {  # executable, runner words, line end (lf or crlf), then the command
  local executable=$1 runner=$2 line_end=$3
  shift 3
  QUOP_TEST_EXECUTABLE=$executable QUOP_TEST_RUNNER=$runner QUOP_TEST_LINE_END=$line_end "$@"
}

# No program interpreter and no shared libraries.
check_static() {  # readelf, executable
  if "$1" -lW "$2" | grep -q 'Requesting program interpreter' || "$1" -dW "$2" | grep -q NEEDED; then
    fail "$2 is not fully static"
  fi
}

# The static package holds the executable, the manual page and the licence,
# and the executable it holds lists a file.
check_package() {  # build folder, processor, then the command that runs an executable
  local folder=$1 processor=$2
  shift 2
  local name
  name="quop-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")-linux-$processor-static"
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
  printf 'quop\n' >"$work/sample.bin"
  "$@" "$work/$processor/$name/bin/quop" "$work/sample.bin" |
    grep -qxF '000000 | 71 75 6f 70 0a                                   |quop.           |' ||
    fail "the quop in $name.tar.gz lists wrongly"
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
