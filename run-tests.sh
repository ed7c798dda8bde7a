#!/usr/bin/env bash
# Builds quop and runs every test: the release build's tests, an install and
# a .deb of it, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for a bounded time, and the
# static analysers. Whatever the machine lacks for
# that is installed first (Debian packages; sudo when not root).
#
#   FUZZ_SECONDS=600 ./run-tests.sh    fuzzes each target longer (default 20 s)
#   FUZZ_SECONDS=0 ./run-tests.sh      skips fuzzing
set -euo pipefail
cd "$(dirname "$0")"

packages=()
need() { command -v "$1" >/dev/null || packages+=("$2"); }
need cmake cmake
need g++ g++
need clang++ clang
need clang-tidy clang-tidy
need clang-format clang-format
need cppcheck cppcheck
need faketime faketime
need groff groff-base
need man man-db
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need wine wine64
need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need qemu-aarch64 qemu-user
[ -e /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
[ -e /usr/src/googletest/CMakeLists.txt ] || packages+=(googletest)
[ -e /usr/share/zoneinfo/Asia/Tokyo ] || packages+=(tzdata)
if [ ${#packages[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "== installing ${packages[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
fi

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

echo "== release build and tests"
cmake --preset release -DQUOP_WARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== install and Debian package"
tests/check_install.sh build

echo "== sanitizer build and tests (clang, ASan and UBSan)"
cmake --preset sanitize -DQUOP_WARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

fuzz_seconds=${FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzzing, $fuzz_seconds s a target"
  findings=build-sanitize/fuzz-findings
  mkdir -p "$findings"
  for target in parse listing driver; do
    # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
    corpus=build-sanitize/fuzz-corpus/$target
    mkdir -p "$corpus"
    # -timeout makes an input that hangs a finding; the outer timeout guards the run itself.
    if ! timeout $((fuzz_seconds + 120)) build-sanitize/fuzz/${target}_fuzzer -max_total_time="$fuzz_seconds" \
        -timeout=30 -max_len=20000 -artifact_prefix="$findings/$target-" "$corpus" "fuzz/corpus/$target" \
        >"$findings/$target.log" 2>&1; then
      tail -n 40 "$findings/$target.log"
      echo "fuzz target $target failed; the input is in $findings" >&2
      exit 1
    fi
    tail -n 1 "$findings/$target.log"
  done
else
  echo "== fuzzing skipped (FUZZ_SECONDS=0)"
fi

echo "== static analysis and formatting"
sources=(src/*.cpp src/cli/*.cpp src/listing/*.cpp)
clang-format --dry-run --Werror src/*.cpp src/*.h src/*/*.cpp src/*/*.h tests/*/*.cpp tests/*/*.h \
  fuzz/*.cpp fuzz/*.h bench/*.cpp
# One clang-tidy per source file, as many at once as there are cores.
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 1 clang-tidy -p build-sanitize --quiet 2>/dev/null
cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability --error-exitcode=1 \
  --inline-suppr --suppress=missingIncludeSystem -I src src
echo "== all tests passed"
