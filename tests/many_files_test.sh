#!/usr/bin/env bash
# The GNU parallel example of docs/many-files.md, run as it stands there on a
# small corpus of CP932 files: every output file must be byte for byte what
# porone-filter gives on that file alone, and no file may be missed.
# Usage: many_files_test.sh DOC PORONE_FILTER
set -euo pipefail
doc=$1
porone_filter=$2
source "$(dirname "$0")/support/cp932_corpus.sh"
command -v parallel >/dev/null || { echo "missing: parallel (scripts/install-deps.sh installs it)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$porone_filter" "$work/bin/porone-filter"

cp932_corpus_example "$doc" '## On one machine' >"$work/example.sh"
grep -q 'parallel' "$work/example.sh" || { echo "FAIL: no parallel example found in $doc"; exit 1; }
cp932_corpus "$work"

(cd "$work" && PATH="$work/bin:$PATH" bash -euo pipefail example.sh) ||
  { echo "FAIL: the example ended with an error"; exit 1; }
cp932_corpus_check "$work" "$work/out" "$porone_filter"
