#!/usr/bin/env bash
# Checks that quop needs nothing of glibc beyond POSIX.1-2008, so that the
# same sources build on musl, macOS and the BSDs:
#  - every source of src/ (the Windows platform file aside) compiles and
#    links with g++ and with clang++, warning-free, with the GNU extensions
#    switched off, and the quop so built lists a file correctly (on x86-64
#    this builds the run-time choice of kernel with both compilers);
#  - where the aarch64 cross compilers are installed, the sources compile
#    for aarch64 the same way with both, the NEON kernel among them;
#  - the Linux executable given imports no glibc-only stdio function.
#   tests/check_posix.sh path/to/quop    (the quop of a build folder, such as build/quop)
set -euo pipefail
# shellcheck source=SCRIPTDIR/script_library.sh
source "$(dirname "$0")/script_library.sh"
[ $# -eq 1 ] || { echo "usage: $0 path/to/quop" >&2; exit 2; }
quop=$1
# The build folder that made quop holds the header it generates with the revision.
generated=$(cd "$(dirname "$quop")" && pwd)/generated
[ -e "$generated/quop_version.h" ] ||
  { echo "$0: $generated/quop_version.h is missing: give the quop of a configured build" >&2; exit 2; }

posix=(-std=c++20 -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror -O2
  -I "$top/src" -I "$generated")
sources=()
for source in "$top"/src/*.cpp "$top"/src/*/*.cpp "$top"/src/*/*/*.cpp; do
  [ "$(basename "$source")" = platform_windows.cpp ] || sources+=("$source")
done

compile_all() {  # name, compiler and its options; objects go to $work/<name>
  local name=$1
  shift
  mkdir -p "$work/$name"
  for source in "${sources[@]}"; do
    "$@" "${posix[@]}" -c "$source" -o "$work/$name/$(basename "$source" .cpp).o" ||
      { echo "$name: $source does not compile with POSIX.1-2008 alone" >&2; exit 1; }
  done
}

for compiler in g++ clang++; do
  compile_all "$compiler" "$compiler"
  "$compiler" "$work/$compiler"/*.o -o "$work/$compiler/quop"
  check_sample_listing timeout 60 "$work/$compiler/quop"
  echo "POSIX.1-2008 only: builds and lists with $compiler"
done

if command -v aarch64-linux-gnu-g++ >/dev/null; then
  compile_all aarch64-g++ aarch64-linux-gnu-g++
  compile_all aarch64-clang++ clang++ --target=aarch64-linux-gnu
  echo "POSIX.1-2008 only: compiles for aarch64 with aarch64-linux-gnu-g++ and clang++"
fi

# What the executable imports from shared libraries. Flagged: the
# *_unlocked functions, the fortified read functions, glibc's internal
# stdio entry points, and the GNU-only stdio extensions.
imports=$(nm -D --undefined-only "$quop" | awk '{ print $NF }' | sed 's/@.*//')
gnu_only='_unlocked|^_IO_|^__(uflow|overflow|underflow)$|^__f(read|write|gets|getws|puts)[a-z_]*_chk$'
gnu_only+='|^(fopencookie|fcloseall|asprintf|vasprintf|obstack_v?printf|register_printf_[a-z_]+)$'
if found=$(grep -E "$gnu_only" <<<"$imports"); then
  echo "$quop imports glibc-only stdio functions:" >&2
  echo "$found" >&2
  exit 1
fi
echo "no glibc-only stdio imports in $quop"
