#!/usr/bin/env bash
# Builds quop and runs every test. Whatever the tests need and the machine
# lacks is installed first (Debian packages; sudo when not root).
set -euo pipefail
cd "$(dirname "$0")"

packages=()
command -v cmake >/dev/null || packages+=(cmake)
command -v g++ >/dev/null || packages+=(g++)
[ -e /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
command -v faketime >/dev/null || packages+=(faketime)
[ -e /usr/share/zoneinfo/Asia/Tokyo ] || packages+=(tzdata)
if [ ${#packages[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "installing ${packages[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}"
fi

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUOP_WARNINGS_AS_ERRORS="$werror"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
