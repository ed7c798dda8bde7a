#!/usr/bin/env bash
# Installs the release build into a temporary prefix and packages it as a
# .deb, then checks that both hold a working quop and a readable manual page,
# and that lintian finds no error and no warning in the .deb.
#   tests/check_install.sh [--package-into DIR] BUILD_DIR
# With --package-into, the checked .deb is copied into DIR (./release.sh).
set -euo pipefail
# shellcheck source=SCRIPTDIR/script_library.sh
source "$(dirname "$0")/script_library.sh"
if [ "${1:-}" = --package-into ]; then package_into=$(package_folder "${2:-}"); shift 2; fi
[ $# -eq 1 ] || fail "usage: $0 [--package-into DIR] BUILD_DIR"
build=$1
need_tools cpack dpkg-deb man lintian

check_quop() {  # the installed executable and manual page
  local quop=$1 page=$2
  check_sample_listing "$quop"
  man -l "$page" 2>/dev/null | grep -q 'quop - list files as hexadecimal and ASCII' ||
    fail "manual page does not read: $page"
}

# Blanks in the prefix, as in a user's own folders.
prefix="$work/install prefix/usr local"
cmake --install "$build" --prefix "$prefix" >/dev/null
check_quop "$prefix/bin/quop" "$prefix/share/man/man1/quop.1"

rm -f "$build"/quop_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quop_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sort)
for path in ./usr/bin/quop ./usr/share/man/man1/quop.1.gz \
    ./usr/share/doc/quop/copyright ./usr/share/doc/quop/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "$deb lacks $path"
done
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "$deb: section is not utils"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "$deb: no computed dependencies"
dpkg-deb -x "$deb" "$work/root"
check_quop "$work/root/usr/bin/quop" "$work/root/usr/share/man/man1/quop.1.gz"
# Lintian does not compare the changelog's version with the package's.
changelog_version=$(gzip -dc "$work/root/usr/share/doc/quop/changelog.gz" | sed -n '1s/^quop (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "$deb: the changelog's latest entry is for ${changelog_version:-no version}, not $(dpkg-deb -f "$deb" Version)"

# Informational tags (the hardening hints among them) do not fail the check.
if ! lintian_report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "lintian finds errors or warnings in $deb:" >&2
  echo "$lintian_report" >&2
  exit 1
fi
echo "installed and packaged: $(basename "$deb")"
deliver "$deb"
