#!/usr/bin/env bash
# Builds quop and runs every test, the quick checks first so that a run
# fails early: the formatting, the release build's tests, the static
# analysers; then an install and a .deb of it, the POSIX-only build, quop.exe
# cross-built for Windows and tested under Wine, the aarch64, i686, armhf,
# s390x, riscv64 and ppc64el cross builds tested under qemu-user with their
# static packages, the Zig cross builds for macOS, FreeBSD and Windows on ARM
# checked without running them, the static x86-64 build and its package,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# each fuzz target for a bounded time. The formatting check takes in the
# shell scripts too (shellcheck). Every build treats warnings as errors.
# Whatever the machine lacks for that is installed first (Debian packages,
# sudo when not root; Zig from PyPI).
#
#   FUZZ_SECONDS=600 ./run-tests.sh    fuzzes each target longer (default 20 s)
#   FUZZ_SECONDS=0 ./run-tests.sh      skips fuzzing
#   JOBS=2 ./run-tests.sh              compiles and tests two at a time (default: the cores)
set -euo pipefail
cd "$(dirname "$0")"

packages=()
need() { command -v "$1" >/dev/null || packages+=("$2"); }
# Each stage's heading shows the minutes and seconds since the start, so that
# the run's budget (20 minutes on two cores) can be kept stage by stage.
stage() { printf '== [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$1"; }
need cmake cmake
need g++ g++
need clang++ clang
need clang-tidy clang-tidy
need clang-format clang-format
need shellcheck shellcheck
need cppcheck cppcheck
need groff groff-base
need man man-db
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need wine wine64
need zip zip
need unzip unzip
need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need i686-linux-gnu-g++ g++-i686-linux-gnu
need arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
need s390x-linux-gnu-g++ g++-s390x-linux-gnu
need riscv64-linux-gnu-g++ g++-riscv64-linux-gnu
need powerpc64le-linux-gnu-g++ g++-powerpc64le-linux-gnu
need qemu-aarch64 qemu-user
# The sanitizer build links clang's runtime, which clang may come without.
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a' >/dev/null ||
  packages+=(libclang-rt-14-dev)
need llvm-objdump llvm
need file file
python3 -m pip --version >/dev/null 2>&1 || packages+=(python3-pip)
[ -e /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
[ -e /usr/src/googletest/CMakeLists.txt ] || packages+=(googletest)
[ -e /usr/share/zoneinfo/Asia/Tokyo ] || packages+=(tzdata)
# The clock tests preload libfaketime.
compgen -G '/usr/lib/*/faketime/libfaketime.so.1' >/dev/null || packages+=(libfaketime)
# The AVX-512 kernel's tables run over SIMDe's emulation of its instructions.
[ -e /usr/include/simde/x86/avx512.h ] || packages+=(libsimde-dev)
if [ ${#packages[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  stage "installing ${packages[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
fi

jobs=${JOBS:-$(nproc)}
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

stage "release build and tests"
cmake --preset release -DQUOP_WARNINGS_AS_ERRORS=ON -DQUOP_REQUIRE_SIMDE=ON >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

stage "static analysis: clang-tidy (the release build's compile database) and cppcheck"
# src/platform_windows.cpp needs Windows's headers; tests/cross/windows.sh analyses it.
sources=()
while read -r source; do
  [ "$source" = src/platform_windows.cpp ] || sources+=("$source")
done < <(tree_files 'src/*.cpp')
# One clang-tidy per source file, as many at once as there are cores.
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 1 clang-tidy -p build --quiet 2>/dev/null
# build/generated holds the header with the revision.
cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability --error-exitcode=1 \
  --inline-suppr --suppress=missingIncludeSystem -I src -I build/generated src

stage "install and Debian package"
tests/check_install.sh build

stage "POSIX.1-2008 only, no glibc-only imports"
tests/check_posix.sh build/quop

stage "Windows: quop.exe cross-built with MinGW-w64, tested under Wine"
tests/cross/windows.sh build-windows build

for target in aarch64 i686 armhf s390x riscv64 ppc64el; do
  stage "$target: cross-built, tested under qemu-user"
  tests/cross/linux.sh "$target" "build-$target" build
done

stage "macOS, FreeBSD, Windows on ARM: cross-built with Zig, checked without running"
# The script installs the Zig it was made with, from PyPI, where it is missing.
tests/cross/zig.sh --native build x86_64-macos aarch64-macos x86_64-freebsd aarch64-freebsd aarch64-windows-gnu

stage "x86-64 static build and its package"
tests/check_static.sh build-static build

stage "sanitizer build and tests (clang, ASan and UBSan)"
cmake --preset sanitize -DQUOP_WARNINGS_AS_ERRORS=ON -DQUOP_REQUIRE_SIMDE=ON >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

stage "fuzzing, ${FUZZ_SECONDS:-20} s a target"
fuzz/run.sh build-sanitize "${FUZZ_SECONDS:-20}"
stage "all tests passed"
