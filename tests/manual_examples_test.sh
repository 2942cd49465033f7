#!/usr/bin/env bash
# Every example command of the manual pages (their EXAMPLES, as man shows
# them) and of the README's shell blocks is run as a user would paste it:
# bash must parse it, and run on small texts it must end with status 0. A
# quote lost in the page (x27 where $' was meant) shows here.
#
# Usage: manual_examples_test.sh PORONE_FILTER README PAGE...
set -euo pipefail

porone_filter=$1 readme=$2
shift 2
fail=0

work=$(mktemp -d "${TMPDIR:-/tmp}/porone-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$(realpath "$porone_filter")" "$work/bin/porone-filter"

examples=$work/examples
: >"$examples"
# The README: the lines of its ```sh blocks that run porone-filter.
awk '/^```sh$/ { on = 1; next } /^```/ { on = 0 } on && /porone-filter/ && !/^#/' "$readme" >>"$examples"
# Each page: the command lines of EXAMPLES, which man sets at the indent of
# the section's text, their descriptions deeper.
for page in "$@"; do
  env -u LC_ALL LANG=C.UTF-8 MANWIDTH=250 man -l "$page" 2>&1 |
    awk '/^[A-Z]/ { on = ($0 == "EXAMPLES"); next } on && /^       [^ ]/ { sub(/^       /, ""); print }' >>"$examples"
done
count=$(wc -l <"$examples")
[[ $count -ge 10 ]] || { echo "FAIL: only $count examples found"; cat "$examples"; exit 1; }

while IFS= read -r example; do
  if ! bash -n -c "$example" 2>"$work/parse.err"; then
    echo "FAIL: bash cannot parse the example: $example"; cat "$work/parse.err"
    fail=1
    continue
  fi
  # Every file the example names, as a small text of its own in the
  # encoding the example gives with -E (UTF-8 where none): the sample line
  # of the window and a few kana, kanji and spaces.
  run=$(mktemp -d "$work/run.XXXXXX")
  encoding=$(grep -oE -- '-E [A-Za-z0-9_-]+' <<<"$example" | head -n 1 | cut -c4- || true)
  for file in $(grep -oE '[A-Za-z0-9_.-]+\.txt' <<<"$example" | sort -u); do
    printf 'ﾅﾆﾇﾈﾉ(ﾟ∀ﾞ)ﾗｵｳ! ｨ\r\nあいう　漢字、。ｱｲｳ\n' |
      iconv -f UTF-8 -t "${encoding:-UTF-8}" >"$run/$file"
  done
  status=0
  (cd "$run" && PATH=$work/bin:$PATH bash -c "$example" </dev/null >"$run/stdout" 2>"$run/stderr") || status=$?
  if [[ $status -ne 0 ]]; then
    echo "FAIL: status $status from the example: $example"; cat "$run/stderr"
    fail=1
  else
    echo "ok: $example"
  fi
done <"$examples"
[[ $fail -eq 0 ]] && echo "PASS ($count examples)"
exit "$fail"
