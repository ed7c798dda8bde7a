#!/usr/bin/env bash
# Cross-builds quop.exe for 64-bit Windows with MinGW-w64 and tests it under
# Wine: the unit tests cross-compiled, the native end-to-end tests run
# against quop.exe with CR LF line ends, then what only Windows does, and
# its ZIP.
#
#   tests/cross/windows.sh [--package-into DIR] [BUILD_DIR [NATIVE_BUILD_DIR]]
#
# BUILD_DIR defaults to build-windows; it also holds the Wine prefix. The
# end-to-end tests come from NATIVE_BUILD_DIR when given (a built native
# build folder), otherwise from a native build made in BUILD_DIR/native.
# Needs cmake, g++, libgtest-dev, g++-mingw-w64-x86-64-posix, wine64,
# googletest (its sources), groff, clang-tidy, zip and unzip. With
# --package-into, quop.exe is built without its tests and not run; its ZIP
# is made, checked and copied into DIR (MinGW-w64, groff, zip and unzip
# suffice).
set -euo pipefail
# shellcheck source=SCRIPTDIR/../script_library.sh
source "$(dirname "$0")/../script_library.sh"
if [ "${1:-}" = --package-into ]; then package_into=$(package_folder "${2:-}"); shift 2; fi
cd "$top"
build=${1:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)

if [ -n "$package_into" ]; then
  need_tools x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump groff zip unzip
  testing=(-DBUILD_TESTING=OFF)
else
  need_tools x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump wine wineserver groff clang-tidy python3 \
    zip unzip
  need_googletest

  # A Wine prefix of our own, created on first use; one wineserver serves
  # every run and is stopped at the end.
  export WINEDEBUG=-all
  export WINEPREFIX=$build/wineprefix
  # Wine turns a program's Unix arguments into Windows's UTF-16 command line
  # by the locale's character set, and with no locale set (the C locale,
  # US-ASCII) it drops each byte's eighth bit: café.bin would reach quop.exe
  # as cafC).bin. glibc always has C.UTF-8, which takes them as they are.
  export LC_ALL=C.UTF-8
  # Run by script_library.sh's clean-up, before the temporary folder goes.
  on_exit() {
    wineserver -k 2>/dev/null || true
  }
  # Debian's Wine has no wine64-preloader, which would hold the Windows
  # addresses free before anything else is mapped. Its loader is linked at
  # 0x7d000000, and the kernel puts the loader's brk heap at a random page
  # up to 1 GiB after it, so now and then the heap covers 0x7ffe0000, where
  # every Windows process has its shared user data page. Wine then cannot
  # map that page and ends the process at once with status 1, its one line
  # of explanation an "err:" that WINEDEBUG=-all hides. Without address
  # randomization the heap starts just after the loader, 48 MiB below that
  # page. Where the system refuses to turn it off, a unit test that ends so
  # is run once more (check_tests_ran.py).
  wine=(wine)
  if setarch "$(uname -m)" -R true 2>/dev/null; then wine=(setarch "$(uname -m)" -R wine); fi
  mkdir -p "$WINEPREFIX"
  # The server stays until the end, however long the builds between the
  # Wine steps take. One that shuts down when idle for its time can do so
  # just as a new process connects, and Wine ends a process whose server
  # goes away at once, with exit status 0 and nothing printed: a test that
  # never ran would pass. Fails when a server for the prefix is running
  # already; that one serves.
  wineserver -p 2>/dev/null || true
  # Creates the prefix on first use. It also starts Wine's own services, which
  # would otherwise start with the first test and hold its output pipes open.
  echo "== Wine prefix $WINEPREFIX"
  timeout 300 "${wine[@]}" wineboot -i >/dev/null 2>&1
  # The unit tests' output is not compared, so it may show Wine's own errors
  # about memory: the line that names a process that never started.
  testing=(-DBUILD_TESTING=ON -DQUOP_GTEST_SOURCE="$gtest_source"
    "-DCMAKE_CROSSCOMPILING_EMULATOR=env;WINEDEBUG=-all,err+virtual;WINEPREFIX=$WINEPREFIX;$(IFS=';'; echo "${wine[*]}")")
fi

echo "== cross build (cmake/mingw-w64.cmake)"
configure "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" "${testing[@]}"
cmake --build "$build" -j "$jobs"

# Only system DLLs: the MinGW runtime (libgcc, libstdc++, winpthread) is linked in.
check_only_system_dlls() {  # executable
  local exe=$1 dlls
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  echo "$exe imports: ${dlls//$'\n'/ }"
  if grep -viqE '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dlls"; then
    fail "$exe needs a DLL that Windows does not have"
  fi
}
check_only_system_dlls "$build/quop.exe"

# The ZIP holds quop.exe, the README, the licence and the manual page as
# plain ASCII text with CR LF line ends, all in one folder.
windows_package() {
  echo "== Windows package"
  rm -f "$build"/quop-*.zip
  (cd "$build" && cpack -G ZIP >/dev/null)
  local zip contents file
  zip=$(ls "$build"/quop-*.zip)
  contents=$(unzip -Z1 "$zip" | sort)
  for file in quop.exe README.md LICENSE quop.txt; do
    grep -qx "quop-[^/]*/$file" <<<"$contents" || fail "$zip lacks $file"
  done
  unzip -p "$zip" '*/quop.txt' >"$work/manual.txt"
  grep -q 'quop - list files as hexadecimal and ASCII' "$work/manual.txt" ||
    fail "the manual page in $zip does not read"
  if LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/manual.txt" || grep -qv $'\r$' "$work/manual.txt"; then
    fail "the manual page in $zip is not plain ASCII with CR LF line ends"
  fi
  echo "packaged: $(basename "$zip")"
  deliver "$zip"
}
if [ -n "$package_into" ]; then
  windows_package
  exit 0
fi

# run-tests.sh analyses the other sources natively; this one needs Windows's
# headers, so clang-tidy reads it with the cross build's flags. Clang finds
# the MinGW C headers by itself, but not GCC's C++ library.
echo "== clang-tidy on the Windows platform file"
cxx_includes=()
while read -r dir; do
  cxx_includes+=("--extra-arg=-isystem$dir")
done < <(x86_64-w64-mingw32-g++-posix -E -x c++ -v - </dev/null 2>&1 |
  sed -n '/search starts here:/,/End of search list/s|^ \(.*/include/c++.*\)|\1|p')
clang-tidy -p "$build" --quiet --warnings-as-errors='*' "${cxx_includes[@]}" \
  src/platform_windows.cpp 2>/dev/null

echo "== plain toolchain file (the system and the compilers only)"
plain=$build/plain
mkdir -p "$plain"
cat >"$plain/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
EOF
cmake -S "$top" -B "$plain/build" -DCMAKE_TOOLCHAIN_FILE="$plain/toolchain.cmake" >/dev/null
cmake --build "$plain/build" -j "$jobs" --target quop
check_only_system_dlls "$plain/build/quop.exe"

echo "== unit tests under Wine"
# ctest's own verdict waits for the check of its report: a test that Wine
# could not start is run once more there; any other failure stands.
status=0
timeout 600 ctest --test-dir "$build" -j "$jobs" --output-on-failure --output-junit "$work/unit-tests.xml" ||
  status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 8 ] || fail "ctest failed (status $status)"
# A test that ran shows GoogleTest's output; one that did not, however it ended, fails.
python3 "$top/tests/cross/check_tests_ran.py" "$work/unit-tests.xml" "$work/retry.xml" \
  timeout 120 ctest --test-dir "$build" --output-on-failure --output-junit "$work/retry.xml" -R

native=$(native_build "${2:-}" "$build/native" quop quop_end_to_end_tests)
quop_exe=$(short_copy "$build/quop.exe" quop.exe)

# Cases that cannot exist on Windows, or not under Wine:
excluded=(
  # /proc/self/mem is Linux's.
  'faults_test.a_read_error_ends_the_listing_with_a_report'
  'faults_test.a_read_error_inside_a_line_names_the_byte'
  'faults_test.a_read_error_report_keeps_a_long_name_whole'
  'faults_test.every_input_is_closed_after_each_kind_of_ending'
  # A preloaded close() reaches Wine's own descriptors, not quop.exe's handles.
  'faults_test.an_error_at_the_close_of_stdout_is_reported'
  # /dev/full is Linux's.
  'streams/write_failure_test.*/full_device*'
  # Wine takes a closed descriptor for its own files (the current folder),
  # so quop would see one of those instead of a closed stream. A standard
  # input left out by a Windows parent is checked by the unit tests.
  'streams/write_failure_test.*/closed_stdout*'
  'stdin_test.closed_at_start_fails_the_switch_to_binary_mode'
  # Windows has no SIGPIPE: a reader that stops is a reported write error,
  # checked below.
  'faults_test.a_reader_that_stops_ends_the_run_by_sigpipe'
  # Needs exec with a chosen argv[0]; Wine passes quop.exe's own Windows
  # path. C:\BIN\TOOL.EXE is checked below.
  'argv0_test.*'
  # A Windows command line holds at most 32,767 characters; 1,500
  # arguments are checked below.
  'many_listings_test.ten_thousand_listing_arguments_in_one_run'
  # A terminal is no Windows console.
  'inputs/arrival_test.a_whole_line_shows_before_the_input_ends/terminal'
  'stdin_test.one_end_of_file_from_a_terminal_ends_a_skip'
  # Windows does not resize pipes, and a preloaded library reaches Wine's
  # own calls, not quop.exe's.
  'standard_output_test.*'
  # A file that a Unix parent opened shows quop.exe no file identity to
  # match its input with; the refusal is checked through cmd.exe below.
  'files/own_output_test.*/appended_to*'
  'files/own_output_test.*/as_standard_input'
  'files/own_output_test.*/opened_for_reading_and_writing*'
)
filter=-$(IFS=:; echo "${excluded[*]}")
check_exclusions "$native/tests/quop_end_to_end_tests" "${excluded[@]}"

echo "== end-to-end tests against quop.exe under Wine, CR LF line ends"
SIDE_BY_SIDE_FAILURE="end-to-end tests failed under Wine" \
  end_to_end_in_shards "$native" "$quop_exe" "${wine[*]}" crlf "$filter"
failed=0

echo "== what only Windows does"
native_quop=$native/quop
# Beside quop.exe, which cmd.exe finds in the current folder.
cd "$(dirname "$quop_exe")"
head -c 16 /dev/zero | tr '\0' 'A' >sixteen.bin
printf 'quop\n' >sample.bin
truncate -s $(((1 << 32) + 40)) big_4g.bin  # sparse: takes no room on disk

# Date stamps differ from run to run; the rest must not.
mask() { sed -E 's/^(\f?)[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} +[0-9]+ /\1<date> /'; }
crlf() { sed 's/$/\r/'; }
check() {  # name, expected file, actual file
  if cmp -s "$2" "$3"; then
    echo "ok: $1"
  else
    echo "FAILED: $1" >&2
    diff <(od -c "$2") <(od -c "$3") | head -20 >&2
    failed=1
  fi
}
run() { timeout 120 "${wine[@]}" "$@"; }
# Runs quop.exe with stdout and stderr to one file; the exit status in status.
run_both() {
  local output=$1
  shift
  status=0
  timeout 120 "${wine[@]}" "$quop_exe" "$@" >"$output" 2>&1 || status=$?
}
expect_status() {  # what, wanted
  [ "$status" -eq "$2" ] || { echo "FAILED: $1: exit status $status, not $2" >&2; failed=1; }
}

# argv[0] as Windows gives it: the program name is what follows the last
# backslash, up to the first dot.
mkdir -p "$WINEPREFIX/drive_c/BIN"
cp "$quop_exe" "$WINEPREFIX/drive_c/BIN/TOOL.EXE"
(exec -a 'C:\BIN\TOOL.EXE' "$native_quop" -h) | crlf >expected
run 'C:\BIN\TOOL.EXE' -h >actual
check 'argv[0] C:\BIN\TOOL.EXE names the program TOOL' expected actual

# Past 4 GiB the positions go on and the file is listed to its end.
printf '%s\n' \
  '4294967296 | 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 |................|' \
  '4294967312 | 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 |................|' \
  '4294967328 | 00 00 00 00 00 00 00 00                          |........        |' \
  '' '' '' | crlf >expected
run "$quop_exe" big_4g.bin,2147483632 | tail -n 6 >actual
check 'a file larger than 4 GiB lists to its end' expected actual

# A reader that stops: the write fails as a broken pipe (EPIPE, 32).
set +o pipefail
run "$quop_exe" big_4g.bin 2>actual | head -c 100 >/dev/null
status=${PIPESTATUS[0]}
set -o pipefail
printf 'error writing to stdout: Broken pipe\n' | crlf >expected
check 'a reader that stops is a broken pipe' expected actual
[ "$status" -eq 32 ] || { echo "FAILED: exit status $status after a broken pipe, not 32" >&2; failed=1; }

# As many listing arguments as a command line holds.
arguments=()
for ((i = 0; i < 1500; i++)); do arguments+=("sixteen.bin,$((i % 16)),1"); done
"$native_quop" "${arguments[@]}" missing.bin 2>&1 | mask | crlf >expected || true
run_both raw "${arguments[@]}" missing.bin
mask <raw >actual
check '1,500 listing arguments in one run' expected actual
expect_status '1,500 listing arguments' 2

# A file as standard output gets the same CR LF line ends.
"$native_quop" -p sixteen.bin sample.bin | mask | crlf >expected
run "$quop_exe" -p sixteen.bin sample.bin >out.txt
mask <out.txt >actual
check 'standard output to a file' expected actual

# From cmd.exe, as the README shows: a file named, and `type` into a pipe.
"$native_quop" sample.bin | mask | crlf >expected
run cmd /c 'quop.exe sample.bin' | mask >actual
check 'cmd.exe: quop.exe sample.bin' expected actual
"$native_quop" <sample.bin | mask | crlf >expected
run cmd /c 'type sample.bin | quop' | mask >actual
check 'cmd.exe: type sample.bin | quop' expected actual

# Names typed at cmd.exe reach quop.exe as UTF-16 and, through the UTF-8
# code page its manifest asks for, as UTF-8: names that no ANSI code page
# holds whole (Latin, Cyrillic and Japanese together) open, and the header
# shows them as UTF-8, as on other systems.
for name in café.bin Файл.bin データ.bin; do
  printf 'quop\n' >"$name"
  "$native_quop" "$name" | mask | crlf >expected
  run cmd /c "quop.exe $name" | mask >actual
  check "cmd.exe: quop.exe $name" expected actual
done

# A file listed into itself through cmd.exe's >> is refused, and nothing
# is written to it; > empties it first, and it lists as the empty file.
: >empty.bin
cp sample.bin own.bin
printf 'error listing own.bin into itself: Invalid argument\n' | crlf >expected
status=0
run cmd /c 'quop.exe own.bin >> own.bin' >/dev/null 2>actual || status=$?
check 'cmd.exe: quop.exe own.bin >> own.bin is refused' expected actual
expect_status 'quop.exe own.bin >> own.bin' 22
check 'cmd.exe: quop.exe own.bin >> own.bin leaves the file as it was' sample.bin own.bin
# Where the reads cannot meet the appended bytes, it lists: a range that
# ends before the file's end, one that starts at its end, and an empty file.
for range in 0,2 5,,100; do
  cp sample.bin own.bin
  { cat sample.bin; "$native_quop" "sample.bin,$range" | mask | sed 's/sample\.bin/own.bin/' | crlf; } >expected
  run cmd /c "quop.exe own.bin,$range >> own.bin"
  mask <own.bin >actual
  check "cmd.exe: quop.exe own.bin,$range >> own.bin lists the range" expected actual
done
: >own.bin
"$native_quop" empty.bin | mask | sed 's/empty\.bin/own.bin/' | crlf >expected
run cmd /c 'quop.exe own.bin >> own.bin'
mask <own.bin >actual
check 'cmd.exe: quop.exe own.bin >> own.bin lists an empty file' expected actual
"$native_quop" empty.bin | mask | sed 's/empty\.bin/own.bin/' | crlf >expected
cp sample.bin own.bin
run cmd /c 'quop.exe own.bin > own.bin'
mask <own.bin >actual
check 'cmd.exe: quop.exe own.bin > own.bin lists an empty file' expected actual

windows_package

[ "$failed" -eq 0 ] || { echo "windows.sh: Windows checks failed" >&2; exit 1; }
echo "== quop.exe passes under Wine"
