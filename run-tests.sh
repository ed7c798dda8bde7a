#!/usr/bin/env bash
# Builds quop and runs every test. First, so that a run fails early, the
# quick checks: the formatting (clang-format on the sources, and the
# scripts checked by shellcheck) and the release build, then side by side
# its tests, the static analysers and the sanitizer build. Then the rest side by side,
# each stage with its own log, shown in full when it fails: an install and a
# .deb of the release build, the POSIX-only build, quop.exe cross-built for
# Windows and tested under Wine, the aarch64, i686, armhf, s390x, riscv64
# and ppc64el cross builds tested under qemu-user with their static
# packages, the Zig cross builds for macOS, FreeBSD and Windows on ARM
# checked without running them, the static x86-64 build and its package,
# the tests under AddressSanitizer and UndefinedBehaviorSanitizer, and each
# fuzz target for a bounded time. Every build treats warnings as errors.
# Whatever the machine lacks for that is installed first (Debian packages,
# sudo when not root; Zig from PyPI).
#
#   FUZZ_SECONDS=600 ./run-tests.sh    fuzzes each target longer (default 20 s)
#   FUZZ_SECONDS=0 ./run-tests.sh      skips fuzzing
#   JOBS=2 ./run-tests.sh              compiles and tests two at a time (default: the cores)
#
# The stages side by side keep the cores busy while others wait on an
# emulator or a link. They run at the lowest priority but for the fuzzing,
# which is bounded by time and so gets a core of its own, as it would alone.
# The logs stay in build-logs/.
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=SCRIPTDIR/tests/script_library.sh
source tests/script_library.sh

# Each stage's heading shows the minutes and seconds since the start, so that
# the run's budget (15 minutes on two cores) can be kept stage by stage.
stage() { printf '== [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$1"; }

stage "what the tests need"
# The sanitizer build links clang's runtime, which clang may come without;
# the clock tests preload libfaketime; the AVX-512 kernel's tables run over
# SIMDe's emulation of its instructions.
install_missing cmake cmake g++ g++ clang++ clang clang-tidy clang-tidy clang-format clang-format \
  shellcheck shellcheck cppcheck cppcheck groff groff-base man man-db dpkg-shlibdeps dpkg-dev \
  lintian lintian x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix wine wine64 zip zip \
  unzip unzip aarch64-linux-gnu-g++ g++-aarch64-linux-gnu i686-linux-gnu-g++ g++-i686-linux-gnu \
  arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf s390x-linux-gnu-g++ g++-s390x-linux-gnu \
  riscv64-linux-gnu-g++ g++-riscv64-linux-gnu powerpc64le-linux-gnu-g++ g++-powerpc64le-linux-gnu \
  qemu-aarch64 qemu-user llvm-objdump llvm file file git git pip3 python3-pip \
  '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a' libclang-rt-14-dev \
  /usr/include/gtest/gtest.h libgtest-dev /usr/src/googletest/CMakeLists.txt googletest \
  /usr/share/zoneinfo/Asia/Tokyo tzdata '/usr/lib/*/faketime/libfaketime.so.1' libfaketime \
  /usr/include/simde/x86/avx512.h libsimde-dev
install_zig
export JOBS=$jobs

# The files of the tree that match the patterns: git's list, or where there
# is no .git (an unpacked source archive) the same names found on disk.
tree_files() {  # patterns, as git ls-files takes them
  if [ -e .git ]; then
    git ls-files -- "$@"
  else
    local pattern names=()
    for pattern; do names+=(-o -path "./$pattern"); done
    find . \( -path './build*' -o -path ./dist \) -prune -o -type f \( "${names[@]:1}" \) \
      -printf '%P\n' | LC_ALL=C sort
  fi
}

stage "formatting (clang-format) and shell scripts (shellcheck)"
mapfile -t cxx_files < <(tree_files '*.cpp' '*.h')
clang-format --dry-run --Werror "${cxx_files[@]}"
mapfile -t scripts < <(tree_files '*.sh' .ci/run)
shellcheck -x "${scripts[@]}"

stage "release build"
cmake --preset release -DQUOP_WARNINGS_AS_ERRORS=ON -DQUOP_REQUIRE_SIMDE=ON >/dev/null
cmake --build --preset release -j "$jobs"

# The quick checks side by side: many of the release tests wait on a pipe
# or a pause, and the others fill the cores meanwhile.
release_tests() { ctest --preset release -j "$JOBS"; }
static_analysis() {
  # src/platform_windows.cpp needs Windows's headers; tests/cross/windows.sh analyses it.
  local sources=() source
  while read -r source; do
    [ "$source" = src/platform_windows.cpp ] || sources+=("$source")
  done < <(tree_files 'src/*.cpp')
  # One clang-tidy per source file, as many at once as there are cores.
  printf '%s\n' "${sources[@]}" | xargs -P "$JOBS" -n 1 clang-tidy -p build --quiet 2>/dev/null
  # build/generated holds the header with the revision.
  # cppcheck 2.10 cannot parse the template lambda of the x86 kernels'
  # shared loop (x86_line_pieces.h), and stops at it with a syntax error;
  # clang-tidy checks those two files.
  cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability --error-exitcode=1 \
    --inline-suppr --suppress=missingIncludeSystem -I src -I build/generated \
    -i src/listing/kernels/ssse3.cpp -i src/listing/kernels/avx2.cpp src
  echo "clang-tidy and cppcheck: no finding in ${#sources[@]} sources"
}
sanitizer_build() {
  cmake --preset sanitize -DQUOP_WARNINGS_AS_ERRORS=ON -DQUOP_REQUIRE_SIMDE=ON >/dev/null
  cmake --build --preset sanitize -j "$JOBS"
}
# Stages side by side each take JOBS, their share of the cores, two at
# least: together they keep every core busy without more compilers at once
# than memory holds.
share_of_cores() {  # stages at once, the compilers and tests wanted in all
  local share=$((($2 + $1 - 1) / $1))
  echo $((share > 2 ? share : 2))
}

stage "side by side: the release tests, clang-tidy and cppcheck, the sanitizer build (clang, ASan and UBSan) with the fuzz targets"
JOBS=$(share_of_cores 3 $((2 * jobs))) SIDE_BY_SIDE_TAIL=1 \
  SIDE_BY_SIDE_FAILURE="a quick check failed (its log is above, and in build-logs/quick/)" \
  side_by_side build-logs/quick -- release_tests -- static_analysis -- sanitizer_build
grep -h '% tests passed' build-logs/quick/*release_tests.log

# The stages side by side, each a function whose output goes to its log.
at_low_priority() { nice -n 19 "$@"; }
install_and_debian_package() { at_low_priority tests/check_install.sh build; }
posix_only() { at_low_priority tests/check_posix.sh build/quop; }
windows_under_wine() { at_low_priority tests/cross/windows.sh build-windows build; }
linux_under_qemu() { at_low_priority tests/cross/linux.sh "$1" "build-$1" build; }
# The script installs the Zig it was made with, from PyPI, where it is missing.
zig_cross_builds() {
  at_low_priority tests/cross/zig.sh --native build \
    x86_64-macos aarch64-macos x86_64-freebsd aarch64-freebsd aarch64-windows-gnu
}
static_x86_64() { at_low_priority tests/check_static.sh build-static build; }
sanitizer_tests() { at_low_priority ctest --preset sanitize -j "$JOBS"; }
fuzzing() { fuzz/run.sh build-sanitize "${FUZZ_SECONDS:-20}"; }

stage "side by side: the builds and tests below, each line as it ends"
# One stage more at once than there are cores keeps them busy, where more
# would only make each slower; the longest first, so that none ends late.
rest=(
  -- fuzzing
  -- zig_cross_builds
  -- linux_under_qemu aarch64
  -- linux_under_qemu i686
  -- windows_under_wine
  -- linux_under_qemu armhf
  -- linux_under_qemu s390x
  -- linux_under_qemu riscv64
  -- linux_under_qemu ppc64el
  -- sanitizer_tests
  -- posix_only
  -- static_x86_64
  -- install_and_debian_package
)
stages=$(printf '%s\n' "${rest[@]}" | grep -cx -- --)
at_once=$((jobs + 1 < stages ? jobs + 1 : stages))
JOBS=$(share_of_cores "$at_once" $((3 * jobs / 2))) SIDE_BY_SIDE_AT_ONCE=$at_once SIDE_BY_SIDE_TAIL=2 \
  SIDE_BY_SIDE_FAILURE="a stage failed (its log is above, and in build-logs/rest/)" \
  side_by_side build-logs/rest "${rest[@]}"
stage "all tests passed"
