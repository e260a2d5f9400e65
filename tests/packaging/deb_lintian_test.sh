#!/usr/bin/env bash
# The Debian package of this build passes lintian with no error and no warning, and carries
# what the checks cannot see are right: a changelog naming the package's version and a
# manual page for the program.
set -euo pipefail
build_dir=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB -B "$work" --config "$build_dir/CPackConfig.cmake" > "$work/cpack.log" 2>&1 \
  || { echo "cpack failed"; cat "$work/cpack.log"; exit 1; }
package="$work/velmo-desktop_${version}_amd64.deb"
[ -f "$package" ] || { echo "no package at $package"; ls "$work"; exit 1; }

# Lintian prints a note on stderr when it runs as root; the tags go to stdout.
status=0
lintian --fail-on error,warning "$package" > "$work/lintian.txt" 2> "$work/lintian.err" || status=$?
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' "$work/lintian.txt"; then
  echo "lintian: status $status"; cat "$work/lintian.txt" "$work/lintian.err"; exit 1
fi

dpkg-deb -x "$package" "$work/root"
doc="$work/root/usr/share/doc/velmo-desktop"
head -n1 <(gzip -dc "$doc/changelog.gz") | grep -qxF "velmo-desktop ($version) unstable; urgency=medium" \
  || { echo "the changelog does not start with $version"; gzip -dc "$doc/changelog.gz"; exit 1; }
man -l "$work/root/usr/share/man/man1/velmo-desktop.1.gz" 2> "$work/man.err" | grep -q 'velmo-desktop - Velmo device app' \
  || { echo "the manual page does not render"; cat "$work/man.err"; exit 1; }
echo "Debian package: lintian clean, changelog and manual page in place"
