#!/usr/bin/env bash
# Installs the release build into a temporary prefix and packages it as a
# .deb, then checks that both hold a working quop and a readable manual page,
# and that lintian finds no error and no warning in the .deb.
#   tests/check_install.sh [--package-into DIR] BUILD_DIR
# With --package-into, the checked .deb is copied into DIR (./release.sh).
set -euo pipefail
package_into=
if [ "${1:-}" = --package-into ]; then package_into=${2:?--package-into needs a folder}; shift 2; fi
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'quop\n' >"$work/sample.bin"
expected_line='000000 | 71 75 6f 70 0a                                   |quop.           |'

check_quop() {  # the installed executable and manual page
  local quop=$1 page=$2
  "$quop" "$work/sample.bin" | grep -qxF "$expected_line" || { echo "installed quop lists wrongly: $quop" >&2; exit 1; }
  man -l "$page" 2>/dev/null | grep -q 'quop - list files as hexadecimal and ASCII' ||
    { echo "manual page does not read: $page" >&2; exit 1; }
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_quop "$work/prefix/bin/quop" "$work/prefix/share/man/man1/quop.1"

rm -f "$build"/quop_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quop_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sort)
for path in ./usr/bin/quop ./usr/share/man/man1/quop.1.gz \
    ./usr/share/doc/quop/copyright ./usr/share/doc/quop/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || { echo "$deb lacks $path" >&2; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || { echo "$deb: section is not utils" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "$deb: no computed dependencies" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/root"
check_quop "$work/root/usr/bin/quop" "$work/root/usr/share/man/man1/quop.1.gz"
# Lintian does not compare the changelog's version with the package's.
changelog_version=$(gzip -dc "$work/root/usr/share/doc/quop/changelog.gz" | sed -n '1s/^quop (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
  { echo "$deb: the changelog's latest entry is for ${changelog_version:-no version}, not $(dpkg-deb -f "$deb" Version)" >&2; exit 1; }

# Informational tags (the hardening hints among them) do not fail the check.
command -v lintian >/dev/null || { echo "lintian is missing (Debian package lintian)" >&2; exit 1; }
if ! lintian_report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "lintian finds errors or warnings in $deb:" >&2
  echo "$lintian_report" >&2
  exit 1
fi
echo "installed and packaged: $(basename "$deb")"
[ -z "$package_into" ] || cp "$deb" "$package_into/"
