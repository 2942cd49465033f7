#!/usr/bin/env bash
# The Debian package as `make package` builds it (CPack): lintian reports
# no error and no warning, and the package holds what a Debian user
# expects: stripped programs (their debug information stays in the build),
# the copyright file and the changelog, compressed manual pages.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; echo "FAIL: cpack could not build the package"; exit 1; }
deb=$(ls "$out"/porone_*.deb)
echo "built $(basename "$deb")"

# lintian as a user would run it on the package; the note that it runs as
# root is no tag. Its temporary files (a cache of the package's ELF files
# that it leaves behind) go into the test's own folder.
status=0
install -d "$out/tmp"
TMPDIR="$out/tmp" lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$out/lintian.log" || true
if [[ $status -ne 0 ]] || grep -Eq '^[EW]: ' "$out/lintian.log"; then
  fail "lintian reports errors or warnings (status $status)"
fi

# Recommended: a Japanese face, Qt's own texts in Japanese, colour emoji,
# and a face for the kanji of the extension blocks.
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in fonts-noto-cjk qt6-translations-l10n fonts-noto-color-emoji fonts-hanazono; do
  [[ ", $recommends," == *", $package,"* ]] || fail "the package does not recommend $package (Recommends: $recommends)"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$out/contents"
for file in usr/bin/porone usr/bin/porone-filter \
            usr/share/doc/porone/copyright usr/share/doc/porone/changelog.gz \
            usr/share/man/man1/porone.1.gz usr/share/man/man1/porone-filter.1.gz \
            usr/share/applications/porone.desktop usr/share/icons/hicolor/32x32/apps/porone.png; do
  grep -qx "$file" "$out/contents" || fail "the package has no $file"
done
if grep -E '^usr/share/man/.*[^/]$' "$out/contents" | grep -v '\.gz$'; then
  fail "uncompressed manual pages"
fi

# The licence, in Debian's machine-readable copyright format (lintian reads
# its syntax; here, that it names the MIT licence, which Debian calls Expat).
dpkg-deb -x "$deb" "$out/root"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$out/root/usr/share/doc/porone/copyright" || fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$out/root/usr/share/doc/porone/copyright" || fail "the copyright file names no MIT (Expat) licence"

# Stripped in the package, with debug information in the build.
for program in porone porone-filter; do
  if readelf -S "$out/root/usr/bin/$program" | grep -Eq '\.(debug_info|symtab)\b'; then
    fail "usr/bin/$program in the package is not stripped"
  fi
done
for program in "$build/app/porone" "$build/cli/porone-filter"; do
  readelf -S "$program" | grep -q '\.debug_info' || fail "$program in the build has no debug information"
done

[[ $failures -eq 0 ]] && echo "ok: the package passes lintian and holds what it should"
exit $((failures > 0))
