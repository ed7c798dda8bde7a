#!/usr/bin/env bash
# Builds quop fully static for the build machine (QUOP_STATIC), checks that
# the executable has no program interpreter and no shared library, runs the
# native end-to-end tests against it and checks its .tar.gz. The clock
# tests are left out: faketime's library cannot reach into a static
# executable. The static cross builds are tests/cross/linux.sh's.
#
#   tests/check_static.sh [--package-into DIR] [BUILD_DIR [NATIVE_BUILD_DIR]]
#
# BUILD_DIR defaults to build-static in the checkout. The end-to-end tests
# come from NATIVE_BUILD_DIR when given (a built native build folder),
# otherwise from a native build made in BUILD_DIR/native. With
# --package-into, the end-to-end tests are left out and the checked package
# is copied into DIR.
set -euo pipefail
# shellcheck source=SCRIPTDIR/script_library.sh
source "$(dirname "$0")/script_library.sh"
if [ "${1:-}" = --package-into ]; then package_into=$(package_folder "${2:-}"); shift 2; fi
build=${1:-$top/build-static}
mkdir -p "$build"
build=$(cd "$build" && pwd)

need_tools readelf cpack
[ -n "$package_into" ] || native=$(native_build "${2:-}" "$build/native" quop_end_to_end_tests)

configure "$build/static" -DBUILD_TESTING=OFF -DQUOP_STATIC=ON
cmake --build "$build/static" -j "$jobs"
check_static readelf "$build/static/quop"
if [ -z "$package_into" ]; then
  quop=$(short_copy "$build/static/quop" quop)
  against_target "$quop" "" lf timeout 600 "$native/tests/quop_end_to_end_tests" --gtest_brief=1
fi
check_static_package "$build/static" "$(uname -m)" timeout 60
echo "== the static build passes"
