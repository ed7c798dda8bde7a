#!/usr/bin/env bash
# Cross-builds quop for one Linux target and tests it under qemu-user, with
# both kinds of toolchain file: the shipped cmake/<triple>.cmake, and a
# plain one that names only the system, the processor and the compiler, as
# anyone's would, with the emulator given on the command line. One of them
# makes the tested build: the shipped file where the table below ships a
# static executable (that executable is then the one tested, and
# packaged), the plain file elsewhere. In it
#  - the unit tests run under the emulator, and the native end-to-end and
#    clock tests against the executable;
#  - the target's own checks follow (aarch64: the NEON kernel is in, and
#    its tables hold with the CR LF line ends of Windows on ARM; i686: a
#    file past 4 GiB lists to its end as on x86-64).
# The other file then builds quop alone, with the same options, and it must
# be the same executable, byte for byte: what was tested is what either
# toolchain file makes. The shipped file's emulator lists a file with it.
#
#   tests/cross/linux.sh [--package-into DIR] TARGET [BUILD_DIR [NATIVE_BUILD_DIR]]
#
# TARGET is a row of the table below. BUILD_DIR defaults to build-TARGET in
# the checkout. The end-to-end tests come from NATIVE_BUILD_DIR when given
# (a built native build folder), otherwise from a native build made in
# BUILD_DIR/native. Needs cmake, g++, g++-<triple>, qemu-user, googletest
# and libfaketime (Debian packages). With --package-into, only the shipped
# build is made, for a target whose table row says static: it is checked
# as static, packaged, its package checked and copied into DIR.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../script_library.sh
source "$(dirname "$0")/../script_library.sh"
if [ "${1:-}" = --package-into ]; then package_into=$(package_folder "${2:-}"); shift 2; fi

targets() {
  cat <<'TABLE'
# target  triple                 emulator      processor  shipped build
aarch64   aarch64-linux-gnu      qemu-aarch64  aarch64    static
i686      i686-linux-gnu         qemu-i386     i686       static
armhf     arm-linux-gnueabihf    qemu-arm      armv7l     static
s390x     s390x-linux-gnu        qemu-s390x    s390x      shared
riscv64   riscv64-linux-gnu      qemu-riscv64  riscv64    shared
ppc64el   powerpc64le-linux-gnu  qemu-ppc64le  ppc64le    shared
TABLE
}

target_names=$(targets | awk '!/^#/ { printf " %s", $1 }')
[ $# -ge 1 ] || fail "usage: $0 [--package-into DIR] TARGET [BUILD_DIR [NATIVE_BUILD_DIR]]; TARGET one of:$target_names"
target=$1
row=$(targets | awk -v target="$target" '$1 == target')
[ -n "$row" ] || fail "no target $target; one of:$target_names"
read -r _ triple emulator processor shipped <<<"$row"
sysroot=/usr/$triple
build=${2:-$top/build-$target}
mkdir -p "$build"
build=$(cd "$build" && pwd)

need_tools "$triple-g++" "$triple-readelf" "$emulator"
if [ -n "$package_into" ]; then
  [ "$shipped" = static ] || fail "$target ships no package (its shipped build is $shipped)"
else
  need_googletest
  [ "$target" != aarch64 ] || need_tools aarch64-linux-gnu-objdump
  native=$(native_build "${3:-}" "$build/native" quop quop_end_to_end_tests quop_clock_tests)
fi

# Cases that test the emulator rather than quop. A 32-bit guest's
# /proc/self/mem is qemu's own memory, where the page at 4096 can be read.
excluded=()
case $target in
  i686 | armhf) excluded+=(faults_test.a_read_error_inside_a_line_names_the_byte) ;;
esac
filter=-$(IFS=:; echo "${excluded[*]}")
[ -n "$package_into" ] || check_exclusions "$native/tests/quop_end_to_end_tests" "${excluded[@]}"

# The native end-to-end and clock tests against an executable. The clock
# tests preload libfaketime into the emulator, whose clock calls answer the
# guest's; the guest must not try to load the host's library itself. The
# library makes a semaphore and a shared memory object in /dev/shm for a
# process that starts without them, and removes them as that process exits;
# the emulator leaves by _exit, so timeout, which waits for it, owns them
# instead and removes them as it returns. A pair left by a process that is
# gone (an emulator run by an older copy of this script) would make the
# library fail in a new process given the same number: such pairs of ours
# go first.
remove_orphaned_faketime_pairs() {
  local object owner
  for object in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    owner=${object##*_}
    if [ -O "$object" ] && [ ! -e "/proc/$owner" ]; then rm -f "$object"; fi
  done
  return 0
}
end_to_end() {  # executable, emulator words
  local quop runner="$2 -U LD_PRELOAD -0 {argv0}"
  quop=$(short_copy "$1" quop)
  echo "== $target: the end-to-end tests in $jobs shards"
  SIDE_BY_SIDE_FAILURE="$target: end-to-end tests failed" \
    end_to_end_in_shards "$native" "$quop" "$runner" lf "$filter"
  remove_orphaned_faketime_pairs
  against_target "$quop" "timeout 60 $runner" lf timeout 120 "$native/tests/quop_clock_tests" \
    --gtest_brief=1
}

# The line kernel's lookups take up to four registers of tables.
check_neon() {  # executable
  local lookups
  lookups=$(aarch64-linux-gnu-objdump -d "$1" | grep -cE $'\ttbl\t.*\\{v[0-9]+\\.16b-v[0-9]+\\.16b\\}' || true)
  [ "$lookups" -gt 0 ] || fail "$1 holds no NEON table lookups"
  echo "NEON table lookups in quop: $lookups"
}

# The kernel tables once more with lines that end in CR LF, as on Windows on
# ARM, which nothing here runs: the NEON kernel lays its line end out in
# its position register, one byte shorter there.
check_cr_lf_kernels() {  # toolchain file
  echo "== $target: the kernel tables with CR LF line ends"
  configure "$build/cr-lf" -DCMAKE_TOOLCHAIN_FILE="$1" -DBUILD_TESTING=ON \
    -DQUOP_GTEST_SOURCE="$gtest_source" -DCMAKE_CXX_FLAGS=-DQUOP_TEST_CR_LF_LINE_ENDS
  cmake --build "$build/cr-lf" -j "$jobs" --target quop_unit_tests
  timeout 600 "$emulator" -L "$sysroot" "$build/cr-lf/tests/quop_unit_tests" \
    --gtest_filter='kernels/*' --gtest_brief=1
}

# A sparse file of 4 GiB + 100 bytes with known bytes across 2^31 and 2^32
# and at its end, listed from the highest start a request takes to the end:
# the lines that hold them and the last lines must be as the native build
# (x86-64) lists them. The filter keeps the header, the first two lines and
# the last eight, so that the 12 GB of listing pass through it unsearched.
first_and_last() {
  { head -n 5; tail -c 4096 | tail -n 11; } |
    sed -E '1s/^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4} /<date> /'
}
put_bytes() {  # file, position, bytes
  printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
check_large_file() {  # executable, emulator words
  local executable=$1 emulator_words
  read -ra emulator_words <<<"$2"
  local big=$work/big_4g.bin
  truncate -s $(((1 << 32) + 100)) "$big"
  put_bytes "$big" $(((1 << 31) - 2)) ABCD
  put_bytes "$big" $(((1 << 32) - 2)) WXYZ
  put_bytes "$big" $(((1 << 32) + 97)) end
  local zeros='00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 |................|' position
  local revision
  revision=$(project_version)
  {
    printf '%s\n' "<date>         quop r$revision - hex/ascii dump          page: 1" \
      'file: big_4g.bin  start: 2147483632  count: 0  end: 0' '' \
      '2147483632 | 00 00 00 00 00 00 00 00  00 00 00 00 00 00 41 42 |..............AB|' \
      '2147483648 | 43 44 00 00 00 00 00 00  00 00 00 00 00 00 00 00 |CD..............|' \
      '4294967280 | 00 00 00 00 00 00 00 00  00 00 00 00 00 00 57 58 |..............WX|' \
      '4294967296 | 59 5a 00 00 00 00 00 00  00 00 00 00 00 00 00 00 |YZ..............|'
    for position in 4294967312 4294967328 4294967344 4294967360 4294967376; do
      echo "$position | $zeros"
    done
    printf '%s\n' '4294967392 | 00 65 6e 64                                      |.end            |' \
      '' '' ''
  } >"$work/big_expected"
  local host started=$SECONDS
  host=$(uname -m)
  (cd "$work" && timeout 600 "$native/quop" big_4g.bin,2147483632) | first_and_last >"$work/big_$host"
  local native_seconds=$((SECONDS - started))
  started=$SECONDS
  (cd "$work" && timeout 600 "${emulator_words[@]}" "$executable" big_4g.bin,2147483632) |
    first_and_last >"$work/big_$target"
  diff "$work/big_expected" "$work/big_$host" >&2 || fail "$host lists the 4 GiB file wrongly"
  diff "$work/big_$host" "$work/big_$target" >&2 || fail "$target lists the 4 GiB file unlike $host"
  echo "a 4 GiB + 100 byte file lists to its end as on $host" \
    "($target under $emulator: $((SECONDS - started)) s; $host: $native_seconds s)"
  rm -f "$big"
}

static=OFF
[ "$shipped" = static ] && static=ON
shipped_toolchain=$top/cmake/$triple.cmake

if [ -n "$package_into" ]; then
  echo "== $target with cmake/$triple.cmake, static, packaged"
  configure "$build/shipped" -DCMAKE_TOOLCHAIN_FILE="$shipped_toolchain" -DBUILD_TESTING=OFF -DQUOP_STATIC=ON
  cmake --build "$build/shipped" -j "$jobs"
  check_static "$triple-readelf" "$build/shipped/quop"
  # Without -L: a static executable needs nothing from the sysroot.
  check_static_package "$build/shipped" "$target" timeout 60 "$emulator"
  exit 0
fi

# In the build folder, not a temporary one: CMake reads it again whenever it reconfigures.
plain_toolchain=$build/plain-toolchain.cmake
cat >"$plain_toolchain" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_CXX_COMPILER $triple-g++)
TOOLCHAIN
# The emulator as the shipped toolchain file names it, words apart (${words} is CMake's).
# shellcheck disable=SC2016
printf 'include("%s")\nlist(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " words)\nmessage("${words}")\n' \
  "$shipped_toolchain" >"$work/emulator.cmake"
shipped_emulator=$(cmake -P "$work/emulator.cmake" 2>&1)
plain_emulator="$emulator -L $sysroot"

if [ "$static" = ON ]; then
  tested=shipped other=plain tested_emulator=$shipped_emulator
  tested_options=(-DCMAKE_TOOLCHAIN_FILE="$shipped_toolchain")
  other_options=(-DCMAKE_TOOLCHAIN_FILE="$plain_toolchain")
else
  tested=plain other=shipped tested_emulator=$plain_emulator
  tested_options=(-DCMAKE_TOOLCHAIN_FILE="$plain_toolchain"
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$emulator;-L;$sysroot")
  other_options=(-DCMAKE_TOOLCHAIN_FILE="$shipped_toolchain")
fi

echo "== $target ($triple), $shipped, tested with the $tested toolchain file"
configure "$build/$tested" "${tested_options[@]}" -DQUOP_STATIC="$static" -DBUILD_TESTING=ON \
  -DQUOP_GTEST_SOURCE="$gtest_source"
cmake --build "$build/$tested" -j "$jobs"
timeout 600 ctest --test-dir "$build/$tested" -j "$jobs" --output-on-failure
end_to_end "$build/$tested/quop" "$tested_emulator"
case $target in
  aarch64)
    check_neon "$build/$tested/quop"
    check_cr_lf_kernels "$shipped_toolchain"
    ;;
  i686) check_large_file "$build/$tested/quop" "$tested_emulator" ;;
esac

echo "== $target: the $other toolchain file builds the same quop"
configure "$build/$other" "${other_options[@]}" -DQUOP_STATIC="$static" -DBUILD_TESTING=OFF
cmake --build "$build/$other" -j "$jobs" --target quop
cmp "$build/$tested/quop" "$build/$other/quop" ||
  fail "$target: the $other toolchain file builds another quop than the tested one"
read -ra shipped_emulator_words <<<"$shipped_emulator"
check_sample_listing timeout 60 "${shipped_emulator_words[@]}" "$build/shipped/quop"
echo "the same $(wc -c <"$build/$other/quop") bytes; the shipped file's emulator, $shipped_emulator, runs it"

if [ "$static" = ON ]; then
  check_static "$triple-readelf" "$build/shipped/quop"
  # Without -L: a static executable needs nothing from the sysroot.
  check_static_package "$build/shipped" "$target" timeout 60 "$emulator"
fi

echo "== $target passes"
