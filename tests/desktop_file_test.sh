#!/usr/bin/env bash
# The menu entry as `cmake --install` puts it in place passes
# desktop-file-validate without an error, a warning or a hint.
# Usage: desktop_file_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/porone.desktop
[[ -f $entry ]] || { echo "FAIL: the install has no share/applications/porone.desktop"; exit 1; }
status=0
report=$(desktop-file-validate "$entry" 2>&1) || status=$?
if [[ $status -ne 0 || -n $report ]]; then
  echo "FAIL: desktop-file-validate (status $status):"
  echo "$report"
  exit 1
fi
echo "ok: desktop-file-validate has nothing to say about porone.desktop"
