#!/usr/bin/env bash
# Cross-builds quop with Zig's C++ toolchain (the pip package ziglang) for
# systems this machine cannot run, against each system's own headers and
# libraries, and checks what can be checked without running the result:
#  - every source of src/ and the unit tests compile warning-free (warnings
#    are errors), and quop links; the unit tests are compiled and not
#    linked, which would first need Zig to build the C++ library for each
#    system (minutes on a machine's first run);
#  - quop is of the system's format for the processor, and
#    import nothing but the system's C library (libSystem on macOS, libc and
#    libraries of FreeBSD's base system, KERNEL32 and the C runtime on
#    Windows), from which quop takes its stack protector's guard; on arm64
#    macOS, the code signature covers what it signs;
#  - the NEON kernel's table lookups are in the arm64 builds, the AVX-512
#    kernel's byte permutes in the x86-64 ones, and the unit tests hold the
#    kernel tables;
#  - where this machine is x86-64 Linux, a probe built with Zig's compiler
#    runtime finds the processor features and chooses the kernel that the
#    same probe built with g++ finds and chooses (x86_cpu_model.cpp
#    finds the features Zig's runtime leaves unset);
#  - a second copy of the checkout, at another path with blanks in it,
#    builds the same quop for arm64 macOS;
#  - cpack makes each target's package, which holds them.
#
#   tests/cross/zig.sh [--native NATIVE_BUILD_DIR] TARGET...
#   tests/cross/zig.sh --package-into DIR TARGET...
#
# TARGET names a toolchain file in cmake/: x86_64-macos, aarch64-macos,
# x86_64-freebsd, aarch64-freebsd or aarch64-windows-gnu. Builds go to
# build-zig/TARGET. The probe's g++ side comes from NATIVE_BUILD_DIR, a
# built native build folder, or else from a build of its own. With
# --package-into, only quop and its package are built, each in a temporary
# folder, and the checked packages are copied into DIR.
# Needs cmake, g++, git, python3 with ziglang, file, llvm (llvm-objdump,
# llvm-readobj), googletest (its sources), groff and unzip.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../script_library.sh
source "$(dirname "$0")/../script_library.sh"

usage() {
  echo "usage: $0 [--native NATIVE_BUILD_DIR] TARGET... | --package-into DIR TARGET..." >&2
  exit 2
}
native_given=
case ${1:-} in
  --package-into)
    [ $# -ge 3 ] || usage
    package_into=$(package_folder "$2")
    shift 2
    ;;
  --native)
    [ $# -ge 3 ] || usage
    native_given=$2
    shift 2
    ;;
esac
[ $# -ge 1 ] || usage
targets=("$@")
for target in "${targets[@]}"; do
  grep -qs zig-cross.cmake "$top/cmake/$target.cmake" || fail "no Zig toolchain file cmake/$target.cmake"
done

need_tools cmake cpack g++ git python3 file llvm-objdump llvm-readobj llvm-readelf llvm-nm unzip
install_zig
zig_version=$(python3 -m ziglang version)
version=$(project_version)

# What each target's executables must be, and the name of its package.
expect_for_target() {  # target
  case $1 in
    x86_64-macos)
      format='Mach-O 64-bit x86_64 executable' exe=quop kernel=avx512 package=macos-x86_64.tar.gz
      object_format='Mach-O 64-bit x86_64 object' ;;
    aarch64-macos)
      format='Mach-O 64-bit arm64 executable' exe=quop kernel=neon package=macos-arm64.tar.gz
      object_format='Mach-O 64-bit arm64 object' ;;
    x86_64-freebsd)
      format='ELF 64-bit LSB executable, x86-64, .* for FreeBSD' exe=quop kernel=avx512
      package=freebsd-x86_64.tar.gz object_format='ELF 64-bit LSB relocatable, x86-64' ;;
    aarch64-freebsd)
      format='ELF 64-bit LSB executable, ARM aarch64, .* for FreeBSD' exe=quop kernel=neon
      package=freebsd-aarch64.tar.gz object_format='ELF 64-bit LSB relocatable, ARM aarch64' ;;
    aarch64-windows-gnu)
      format='PE32\+ executable \(console\) Aarch64' exe=quop.exe kernel=neon
      package=windows-arm64.zip object_format='Aarch64 COFF object' ;;
    *) fail "no checks known for $1" ;;
  esac
  package=quop-$version-$package
}

# A release build for the target, with its Zig toolchain file.
configure_for_target() {  # target, build folder, then cmake options
  local target=$1 folder=$2
  shift 2
  configure "$folder" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$target.cmake" "$@"
}

check_executable_format() {  # executable
  local kind
  kind=$(file -b "$1")
  grep -qE "^$format" <<<"$kind" || fail "$1 is not a $format: $kind"
}

# An object file of the unit tests, compiled for the target's processor.
check_object_format() {  # object file
  local kind
  kind=$(file -b "$1")
  grep -qE "^$object_format" <<<"$kind" || fail "$1 is not a $object_format: $kind"
}

# The system's C library and nothing else that a bare system lacks. On
# FreeBSD the unit tests also take libm and libthr, which are part of the
# base system as libc is; libc++ is linked in.
check_target_imports() {  # target, executable
  local imports
  case $1 in
    *-macos)
      imports=$(llvm-objdump --macho --dylibs-used "$2" | sed -n 's/^\t\([^ ]*\) (.*/\1/p')
      [ "$imports" = /usr/lib/libSystem.B.dylib ] || fail "$2 imports ${imports//$'\n'/ }"
      grep -qE '^ +minos 11\.0$' <<<"$(llvm-objdump --macho --private-headers "$2")" ||
        fail "$2 is not for macOS 11 and later"
      ;;
    *-freebsd)
      imports=$(llvm-readobj --needed-libs "$2" | sed -n 's/^ *\(lib[^ ]*\.so\.[0-9]*\)$/\1/p')
      if [ -z "$imports" ] || grep -vqxE 'libc\.so\.7|libm\.so\.5|libthr\.so\.3' <<<"$imports"; then
        fail "$2 imports ${imports//$'\n'/ }"
      fi
      grep -qF '[Requesting program interpreter: /libexec/ld-elf.so.1]' \
        <<<"$(llvm-readelf --program-headers "$2")" ||
        fail "$2 does not ask for FreeBSD's run-time linker"
      ;;
    *-windows-gnu)
      imports=$(llvm-readobj --coff-imports "$2" | sed -n 's/^ *Name: \(.*\.dll\)$/\1/p')
      if [ -z "$imports" ] || grep -viqxE 'kernel32\.dll|api-ms-win-crt-[a-z]+-l1-1-0\.dll' <<<"$imports"; then
        fail "$2 imports ${imports//$'\n'/ }"
      fi
      # quop.exe's manifest, which asks for UTF-8 arguments and file names.
      if [ "$(basename "$2")" = quop.exe ]; then
        grep -qF 'Type: MANIFEST (ID 24)' <<<"$(llvm-readobj --coff-resources "$2")" ||
          fail "$2 has no manifest"
        grep -qaF '>UTF-8</activeCodePage>' "$2" || fail "$2's manifest does not ask for UTF-8"
      fi
      ;;
  esac
  echo "$(basename "$2") imports: ${imports//$'\n'/ }"
}

# quop's stack protector must guard with the system's value, which is
# random, not with the constant one of Zig's compiler runtime, which a link
# that pulls in the runtime's features would take.
check_stack_guard_source() {  # target, executable
  case $1 in
    *-macos)
      grep -qE 'libSystem +___stack_chk_guard$' <<<"$(llvm-objdump --macho --bind "$2")" ||
        fail "$2 does not take the stack protector's guard from libSystem" ;;
    *-freebsd)
      grep -qw '__stack_chk_guard@FBSD_1.0' <<<"$(llvm-nm -D "$2")" ||
        fail "$2 does not take the stack protector's guard from libc" ;;
  esac
}

# macOS on arm64 runs only signed code; Zig's linker signs ad hoc. Each page
# up to the signature's limit must have the hash the signature records.
check_signature() {  # executable
  python3 "$top/tests/cross/check_macho_signature.py" "$1"
}

# The kernel's own instructions: table lookups for NEON, byte permutes for
# AVX-512 (with the AVX2 and SSSE3 shuffles and the feature check beside them).
check_kernel_instructions() {  # executable
  local code
  code=$(llvm-objdump -d --no-show-raw-insn "$1")
  case $kernel in
    neon)
      grep -qw tbl <<<"$code" || fail "$1 has no NEON table lookup" ;;
    avx512)
      grep -qE '\bvperm(b|t2b|i2b)\b' <<<"$code" || fail "$1 has no AVX-512 byte permute"
      grep -qE '\bvpshufb\b.*%ymm' <<<"$code" || fail "$1 has no AVX2 shuffle"
      grep -qE '\bpshufb\b' <<<"$code" || fail "$1 has no SSSE3 shuffle"
      grep -qw xgetbv <<<"$code" || fail "$1 does not ask which registers the system saves" ;;
  esac
}

# The package holds the executable as built, the manual page and the licence.
check_archive_holds_build() {  # build folder, archive
  local folder=$1 archive=$2 name=${package%.*} path
  name=${name%.tar}
  case $archive in
    *.zip)
      unzip -Z1 "$archive" >"$work/contents"
      for path in quop.exe README.md LICENSE quop.txt; do
        grep -qxF "$name/$path" "$work/contents" || fail "$archive lacks $path"
      done
      unzip -p "$archive" "$name/quop.exe" | cmp -s - "$folder/quop.exe" ||
        fail "the quop.exe in $archive is not the one built"
      ;;
    *)
      tar -tzf "$archive" >"$work/contents"
      for path in bin/quop share/man/man1/quop.1 share/doc/quop/LICENSE; do
        grep -qxF "$name/$path" "$work/contents" || fail "$archive lacks $path"
      done
      tar -xzOf "$archive" "$name/bin/quop" | cmp -s - "$folder/quop" ||
        fail "the quop in $archive is not the one built"
      ;;
  esac
}

package_target() {  # build folder; leaves the archive's path in made
  local folder=$1
  rm -f "$folder/$package"
  (cd "$folder" && cpack >/dev/null)
  made=$folder/$package
  [ -e "$made" ] || fail "cpack in $folder made no $package"
  check_archive_holds_build "$folder" "$made"
}

if [ -n "$package_into" ]; then
  for target in "${targets[@]}"; do
    expect_for_target "$target"
    echo "== $target: quop and $package"
    folder=$work/$target
    configure_for_target "$target" "$folder" -DBUILD_TESTING=OFF
    cmake --build "$folder" -j "$jobs" >/dev/null
    check_executable_format "$folder/$exe"
    package_target "$folder"
    deliver "$made"
    echo "packaged: $package_into/$package"
  done
  exit 0
fi

need_googletest
echo "== Zig $zig_version"
build_root=$top/build-zig
# Blanks in the path, as a user's folders may have.
copy="$work/another place/quop copy"
linux=$build_root/x86_64-linux-gnu
probe_here=
[ "$(uname -s)-$(uname -m)" != Linux-x86_64 ] || probe_here=yes

# The builds, each in a folder of its own and with `share` of the cores:
# every target's quop and unit tests; quop again from a copy of the
# checkout elsewhere, for the same bytes; on x86-64 Linux, quop_core built
# with Zig for Linux, for the probe.
build_target_and_kernel_tests() {  # target, build folder
  configure_for_target "$1" "$2" -DBUILD_TESTING=ON -DQUOP_GTEST_SOURCE="$gtest_source" \
    -DQUOP_UNIT_TESTS_UNLINKED=ON
  cmake --build "$2" -j "$share" --target quop
  # The kernel tables' tests alone: GoogleTest's headers, not its library.
  local suffix=o
  [[ $1 != *-windows-* ]] || suffix=obj
  make -C "$2/tests" -j "$share" "unit/run_planner_test.cpp.$suffix" \
    "unit/kernel_table_test.cpp.$suffix" "unit/kernel_contract_test.cpp.$suffix"
}
# quop from the copy elsewhere, for one target: the same bytes there show
# that no path of the checkout reaches an executable.
copy_target=aarch64-macos
copy_build="$work/another place/build $copy_target"
build_from_copy() {  # target, the copy of the checkout, build folder
  cmake -S "$2" -B "$3" -DCMAKE_TOOLCHAIN_FILE="$2/cmake/$1.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUOP_WARNINGS_AS_ERRORS="$werror" >/dev/null
  cmake --build "$3" -j "$share" --target quop
}
build_core_with_zig_for_linux() {  # build folder
  mkdir -p "$1"
  cat >"$1/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(quop_zig_target x86_64-linux-gnu)
include("$top/cmake/zig-cross.cmake")
EOF
  # No hardening: glibc's fortified snprintf would want the C++ runtime.
  cmake -S "$top" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$1/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUOP_HARDENING=OFF \
    -DQUOP_WARNINGS_AS_ERRORS="$werror" >/dev/null
  cmake --build "$1" -j "$share" --target quop_core
}
build_core_with_gcc() {  # build folder
  cmake -S "$top" -B "$1" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUOP_WARNINGS_AS_ERRORS="$werror" >/dev/null
  cmake --build "$1" -j "$share" --target quop_core
}

# The files git would commit: the tracked ones and the new ones it does not ignore.
mkdir -p "$copy"
git -C "$top" ls-files -z --cached --others --exclude-standard |
  (cd "$top" && xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$copy"

steps=()
for target in "${targets[@]}"; do
  steps+=(-- build_target_and_kernel_tests "$target" "$build_root/$target")
  [ "$target" != "$copy_target" ] || steps+=(-- build_from_copy "$target" "$copy" "$copy_build")
done
native=$native_given
if [ -n "$probe_here" ]; then
  steps+=(-- build_core_with_zig_for_linux "$linux")
  if [ -z "$native" ]; then
    native=$build_root/native
    steps+=(-- build_core_with_gcc "$native")
  fi
fi
# All at once, each with its share of the cores, so that no core waits on
# one build's link or longest file.
builds=$(printf '%s\n' "${steps[@]}" | grep -cx -- --)
share=$((jobs / builds))
[ "$share" -ge 1 ] || share=1
echo "== $builds builds at once"
SIDE_BY_SIDE_FAILURE="a build failed" side_by_side "$work/logs" "${steps[@]}"
echo "built ($SECONDS s in)"

for target in "${targets[@]}"; do
  expect_for_target "$target"
  echo "== $target: cross-built with Zig"
  folder=$build_root/$target
  check_executable_format "$folder/$exe"
  check_target_imports "$target" "$folder/$exe"
  check_kernel_instructions "$folder/$exe"
  # Zig signs for arm64, which runs nothing unsigned, and not for x86-64.
  [ "$target" != aarch64-macos ] || check_signature "$folder/$exe"
  check_stack_guard_source "$target" "$folder/$exe"
  # Each file with the suite it holds.
  for room in run_planner:whole_lines_test kernel_table:kernel_table_test \
    kernel_contract:whole_lines_test; do
    tests=$(find "$folder/tests/CMakeFiles/quop_unit_tests.dir/unit" \( -name "${room%:*}_test.cpp.o" -o -name "${room%:*}_test.cpp.obj" \))
    [ -n "$tests" ] || fail "$target: the kernels' unit tests in ${room%:*}_test.cpp were not compiled"
    grep -qaF "${room#*:}" "$tests" || fail "$tests lacks ${room#*:}"
    check_object_format "$tests"
  done
  echo "$target: $(file -b "$folder/$exe" | sed -E 's/, (flags:|version 1 ).*//'); imports, kernels and unit tests as expected"
  if [ "$target" = "$copy_target" ]; then
    cmp -s "$copy_build/$exe" "$folder/$exe" ||
      fail "$target: the copy at $copy builds another $exe"
    echo "$target: a copy of the checkout elsewhere builds the same $exe, $(wc -c <"$folder/$exe") bytes"
  fi
  package_target "$folder"
  echo "packaged: $package"
done

# The features Zig's runtime leaves unset, as x86_cpu_model.cpp finds them,
# against libgcc's: on x86-64 Linux both builds run here.
if [ -n "$probe_here" ]; then
  echo "== processor features and kernel as Zig's runtime finds them, against g++'s"
  native_core=$native/libquop_core.a
  [ -e "$native_core" ] || fail "$native has no libquop_core.a"
  probe=$top/tests/cross/cpu_model_probe.cpp
  g++ -std=c++20 -O2 -I "$top/src" -I "$native/generated" "$probe" "$native_core" -o "$work/probe-gcc"
  # Linked without libc++, as quop is, so that Zig need not build it.
  "$top/cmake/zig/c++" --target=x86_64-linux-gnu -std=c++20 -O2 -I "$top/src" -I "$linux/generated" \
    -c "$probe" -o "$work/probe-zig.o"
  "$top/cmake/zig/c++" --target=x86_64-linux-gnu "$work/probe-zig.o" "$linux/libquop_core.a" \
    -nostdlib++ -o "$work/probe-zig"
  "$work/probe-gcc" >"$work/probe-gcc.txt"
  "$work/probe-zig" >"$work/probe-zig.txt"
  cat "$work/probe-gcc.txt"
  cmp -s "$work/probe-gcc.txt" "$work/probe-zig.txt" ||
    fail "with Zig's runtime quop finds otherwise: $(tr '\n' ' ' <"$work/probe-zig.txt")"
  echo "the same with Zig's runtime"
fi
echo "== Zig cross builds pass their checks ($SECONDS s)"
