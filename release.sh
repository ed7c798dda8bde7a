#!/usr/bin/env bash
# Builds everything a user downloads into dist/: the .deb, the static
# .tar.gz for each Linux processor, the Windows ZIP, the macOS, FreeBSD and
# Windows on ARM archives cross-built with Zig and the source archive,
# with dist/SHA256SUMS to check them by (cd dist && sha256sum -c SHA256SUMS).
#
# The packages come from the test command's own scripts, given
# --package-into: each builds its package as the test command does, checks
# it, leaves out the longer tests, and copies it into dist/. Every time in
# them is the commit's (SOURCE_DATE_EPOCH), the archives' entries are sorted
# and owned by root (cmake/reproducible_archive.cmake), and the executables
# name no folder of this machine, so that the same commit gives the same
# bytes from any clone, anywhere, at any time. Whatever the machine lacks
# for that is installed first (Debian packages; sudo when not root).
#
#   ./release.sh           builds dist/ from the commit checked out here
#   ./release.sh --check   then builds it once more from a fresh clone at
#                          another path, later and in another time zone,
#                          and fails unless both SHA256SUMS are the same
#
# The checkout must be a git clone with nothing left uncommitted: the source
# archive is made from the commit, the rest from the files.
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=SCRIPTDIR/tests/script_library.sh
source tests/script_library.sh

# One row per archive: the function that makes it and what it is given.
# Each function leaves exactly one new file in dist/.
archives() {
  cat <<'TABLE'
# function       argument
archive_deb      -
archive_static   x86_64
archive_static   aarch64
archive_static   i686
archive_static   armhf
archive_windows  -
archive_zig      x86_64-macos
archive_zig      aarch64-macos
archive_zig      x86_64-freebsd
archive_zig      aarch64-freebsd
archive_zig      aarch64-windows-gnu
archive_source   -
TABLE
}

# The .deb of the release build, checked by lintian.
archive_deb() {
  configure "$builds/deb" -DBUILD_TESTING=OFF
  cmake --build "$builds/deb" -j "$jobs"
  tests/check_install.sh --package-into "$dist" "$builds/deb"
}

# quop-VERSION-linux-PROCESSOR-static.tar.gz: the host's own static build,
# or for another processor a row of tests/cross/linux.sh's table.
archive_static() {  # processor
  if [ "$1" = "$(uname -m)" ]; then
    tests/check_static.sh --package-into "$dist" "$builds/static-$1"
  else
    tests/cross/linux.sh --package-into "$dist" "$1" "$builds/static-$1"
  fi
}

# quop-VERSION-win64.zip
archive_windows() {
  tests/cross/windows.sh --package-into "$dist" "$builds/windows"
}

# quop-VERSION-macos-*.tar.gz, -freebsd-*.tar.gz and -windows-arm64.zip,
# cross-built with Zig for a target of cmake/<target>.cmake.
archive_zig() {  # target
  tests/cross/zig.sh --package-into "$dist" "$1"
}

# quop-VERSION.tar.gz: the commit's files under quop-VERSION/, which build
# and test without git.
archive_source() {
  echo "== source archive"
  # Modes from the commit alone, and its files as committed, whatever git's settings here.
  git -c tar.umask=022 -c core.autocrlf=false archive --format=tar --prefix="quop-$version/" HEAD |
    gzip -9n >"$dist/quop-$version.tar.gz"
  echo "packaged: quop-$version.tar.gz"
}

check=false
case ${1:-} in
  --check) check=true ;;
  '') ;;
  *) fail "usage: $0 [--check]" ;;
esac

install_missing cmake cmake g++ g++ git git dpkg-shlibdeps dpkg-dev lintian lintian \
  groff groff-base man man-db zip zip unzip unzip \
  x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix \
  aarch64-linux-gnu-g++ g++-aarch64-linux-gnu i686-linux-gnu-g++ g++-i686-linux-gnu \
  arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf qemu-aarch64 qemu-user \
  file file llvm-objdump llvm pip3 python3-pip

[ -e .git ] || fail "$top is no git clone: the source archive and the times come from the commit"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  fail "uncommitted changes: commit them first, since the source archive is made from the commit"
version=$(project_version)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# The modes of what the builds write, whatever the caller's.
umask 022

builds=$top/build-release
dist=$top/dist
rm -rf "$builds" "$dist"
mkdir -p "$builds" "$dist"
echo "== quop $version from $(git rev-parse --short HEAD), times at $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T UTC')"

archive_count() { find "$dist" -type f | wc -l; }
mapfile -t rows < <(archives | grep -v '^#')
for row in "${rows[@]}"; do
  read -r function argument <<<"$row"
  echo "== $function $argument"
  before=$(archive_count)
  if [ "$argument" = - ]; then "$function"; else "$function" "$argument"; fi
  made=$(($(archive_count) - before))
  [ "$made" -eq 1 ] || fail "$row: $made new files in dist/, not 1"
done

sums=$(cd "$dist" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum)
echo "$sums" >"$dist/SHA256SUMS"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS)
echo "== dist/:"
cat "$dist/SHA256SUMS"

if $check; then
  # Another clone at a longer path with blanks, a later time and in another time zone.
  clone="$work/check/a longer path/to another/clone of/quop"
  echo "== --check: the same commit again from $clone"
  git clone --quiet --no-hardlinks "$top" "$clone"
  git -C "$clone" checkout --quiet --detach "$(git rev-parse HEAD)"
  TZ=Asia/Tokyo "$clone/release.sh"
  if ! diff "$dist/SHA256SUMS" "$clone/dist/SHA256SUMS"; then
    fail "the second build differs from the first (above: < here, > $clone)"
  fi
  echo "== --check: both builds give the same SHA256SUMS"
fi
