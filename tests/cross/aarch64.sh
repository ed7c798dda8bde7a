#!/usr/bin/env bash
# Cross-builds quop for 64-bit ARM Linux and tests it under qemu-user:
#  - with a toolchain file that names only the system and the compiler, as
#    anyone's would, the emulator given on the command line: the executable
#    must hold the NEON kernel's table lookups, the unit tests run under the
#    emulator, and the native end-to-end tests run against it;
#  - with cmake/aarch64-linux-gnu.cmake and QUOP_STATIC: the unit tests run
#    under the emulator the toolchain file names, and the static executable
#    and its .tar.gz are checked;
#  - natively with QUOP_STATIC: the end-to-end tests run against the static
#    x86-64 executable, and its .tar.gz is checked.
# Needs g++-aarch64-linux-gnu, qemu-user and googletest (Debian packages).
#   tests/cross/aarch64.sh [BUILD_DIR]    (default: build-aarch64 in the checkout)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build-aarch64}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc)
werror=ON
gtest_source=/usr/src/googletest
sysroot=/usr/aarch64-linux-gnu

for tool in aarch64-linux-gnu-g++ aarch64-linux-gnu-objdump aarch64-linux-gnu-readelf qemu-aarch64; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -e "$gtest_source/CMakeLists.txt" ] || { echo "$gtest_source is missing (googletest)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'quop\n' >"$work/sample.bin"
expected_line='000000 | 71 75 6f 70 0a                                   |quop.           |'

configure() {  # build folder, then cmake options
  local folder=$1
  shift
  cmake -S "$top" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DQUOP_WARNINGS_AS_ERRORS="$werror" "$@" >/dev/null
}

# No program interpreter and no shared libraries.
check_static() {  # readelf, executable
  if "$1" -lW "$2" | grep -q 'Requesting program interpreter' || "$1" -dW "$2" | grep -q NEEDED; then
    echo "$2 is not fully static" >&2
    exit 1
  fi
}

# The package holds the executable, the manual page and the licence, and
# the executable it holds lists a file.
check_package() {  # build folder, processor, then the command that runs an executable
  local folder=$1 processor=$2
  shift 2
  local name="quop-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")-linux-$processor-static"
  rm -f "$folder/$name.tar.gz"
  (cd "$folder" && cpack -G TGZ >/dev/null)
  local contents
  contents=$(tar -tzf "$folder/$name.tar.gz")
  for path in bin/quop share/man/man1/quop.1 share/doc/quop/LICENSE; do
    grep -qxF "$name/$path" <<<"$contents" || { echo "$name.tar.gz lacks $path" >&2; exit 1; }
  done
  mkdir -p "$work/$processor"
  tar -xzf "$folder/$name.tar.gz" -C "$work/$processor"
  "$@" "$work/$processor/$name/bin/quop" "$work/sample.bin" | grep -qxF "$expected_line" ||
    { echo "the quop in $name.tar.gz lists wrongly" >&2; exit 1; }
  echo "packaged: $name.tar.gz"
}

# The end-to-end tests run what quop prints for a program name longer than
# 80 characters only from the path of the executable, so each executable
# under test is copied to a short path first.
end_to_end() {  # executable, runner words, then gtest options
  local executable=$1 runner=$2
  shift 2
  local short
  short=$(mktemp -d "$work/e2e.XXXXXX")
  cp "$executable" "$short/quop"
  QUOP_TEST_EXECUTABLE="$short/quop" QUOP_TEST_RUNNER="$runner" GTEST_BRIEF=1 \
    timeout 600 "$build/native/tests/quop_end_to_end_tests" "$@"
}

echo "== native build of the end-to-end tests"
configure "$build/native" -DBUILD_TESTING=ON
cmake --build "$build/native" -j "$jobs" --target quop_end_to_end_tests

echo "== aarch64 with a plain toolchain file"
# In the build folder, not a temporary one: CMake reads it again whenever it reconfigures.
plain_toolchain="$build/plain-toolchain.cmake"
cat >"$plain_toolchain" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
TOOLCHAIN
configure "$build/plain" -DCMAKE_TOOLCHAIN_FILE="$plain_toolchain" -DBUILD_TESTING=ON \
  -DQUOP_GTEST_SOURCE="$gtest_source" "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64;-L;$sysroot"
cmake --build "$build/plain" -j "$jobs"
# The line kernel's lookups take up to four registers of tables.
lookups=$(aarch64-linux-gnu-objdump -d "$build/plain/quop" | grep -cE $'\ttbl\t.*\\{v[0-9]+\\.16b-v[0-9]+\\.16b\\}' || true)
[ "$lookups" -gt 0 ] || { echo "$build/plain/quop holds no NEON table lookups" >&2; exit 1; }
echo "NEON table lookups in quop: $lookups"
timeout 600 ctest --test-dir "$build/plain" -j "$jobs" --output-on-failure
end_to_end "$build/plain/quop" "qemu-aarch64 -L $sysroot -0 {argv0}"

echo "== aarch64 with cmake/aarch64-linux-gnu.cmake, static"
configure "$build/static" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" -DBUILD_TESTING=ON \
  -DQUOP_GTEST_SOURCE="$gtest_source" -DQUOP_STATIC=ON
cmake --build "$build/static" -j "$jobs"
timeout 600 ctest --test-dir "$build/static" -j "$jobs" --output-on-failure
check_static aarch64-linux-gnu-readelf "$build/static/quop"
# Without -L: a static executable needs nothing from the sysroot.
end_to_end "$build/static/quop" "qemu-aarch64 -0 {argv0}"
check_package "$build/static" aarch64 timeout 60 qemu-aarch64

echo "== x86-64, static"
configure "$build/x86_64-static" -DBUILD_TESTING=OFF -DQUOP_STATIC=ON
cmake --build "$build/x86_64-static" -j "$jobs"
check_static readelf "$build/x86_64-static/quop"
end_to_end "$build/x86_64-static/quop" ""
check_package "$build/x86_64-static" x86_64 timeout 60

echo "== aarch64 and static builds pass"
