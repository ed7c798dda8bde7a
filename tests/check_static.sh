#!/usr/bin/env bash
# Builds quop fully static for the build machine (QUOP_STATIC), checks that
# the executable has no program interpreter and no shared library, runs the
# native end-to-end tests against it and checks its .tar.gz. The clock
# tests are left out: faketime's library cannot reach into a static
# executable. The static cross builds are tests/cross/linux.sh's.
#
#   tests/check_static.sh [BUILD_DIR [NATIVE_BUILD_DIR]]
#
# BUILD_DIR defaults to build-static in the checkout. The end-to-end tests
# come from NATIVE_BUILD_DIR when given (a built native build folder),
# otherwise from a native build made in BUILD_DIR/native.
set -euo pipefail
source "$(dirname "$0")/cross/common.sh"
build=${1:-$top/build-static}
mkdir -p "$build"
build=$(cd "$build" && pwd)

need_tools readelf cpack
native_build "${2:-}" "$build/native" quop_end_to_end_tests

cmake -S "$top" -B "$build/static" -DCMAKE_BUILD_TYPE=Release -DQUOP_WARNINGS_AS_ERRORS="$werror" \
  -DBUILD_TESTING=OFF -DQUOP_STATIC=ON >/dev/null
cmake --build "$build/static" -j "$jobs"
check_static readelf "$build/static/quop"
quop=$(short_copy "$build/static/quop" quop)
against_target "$quop" "" lf timeout 600 "$native/tests/quop_end_to_end_tests" --gtest_brief=1
check_package "$build/static" "$(uname -m)" timeout 60
echo "== the static build passes"
