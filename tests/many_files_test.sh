#!/usr/bin/env bash
# The GNU parallel example of docs/many-files.md, run as it stands there on a
# small corpus of CP932 files: every output file must be byte for byte what
# porone-filter gives on that file alone, and no file may be missed.
# Usage: many_files_test.sh DOC PORONE_FILTER
set -euo pipefail
doc=$1
porone_filter=$2
command -v parallel >/dev/null || { echo "missing: parallel (scripts/install-deps.sh installs it)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/corpus"
ln -s "$porone_filter" "$work/bin/porone-filter"

# The first sh block after the heading of the one-machine section.
awk '/^## On one machine/ {in_section = 1; next}
     in_section && /^```sh$/ {in_block = 1; next}
     in_block && /^```$/ {exit}
     in_block {print}' "$doc" >"$work/example.sh"
grep -q 'parallel' "$work/example.sh" || { echo "FAIL: no parallel example found in $doc"; exit 1; }

# The corpus: CP932 texts with CR LF lines, trail bytes that look like ASCII
# (表 is 95 5C, ソ 83 5C), half-width kana, a name with a space and a quote,
# an empty file, and one long enough to be read in several blocks.
stop=$'\x82\xa0\x81\x40\x5c'                            # あ, the ideographic space, "\"
printf '%s' "$stop" >"$work/stop.txt"
line=$'\x95\x5c\x83\x5c\x82\xa0\x81\x40abc\\\xb1\xb2\r\n'  # 表ソあ　abc\ｱｲ CR LF
for i in $(seq 1 12); do
  for _ in $(seq 1 $((i * 7))); do printf '%s' "$line"; done >"$work/corpus/file$i.txt"
done
printf '%s' "$line" >"$work/corpus/it's a file.txt"
: >"$work/corpus/empty.txt"
for _ in $(seq 1 40000); do printf '%s' "$line"; done >"$work/corpus/large.txt"
printf 'not a text of the corpus\n' >"$work/corpus/notes.md"

(cd "$work" && PATH="$work/bin:$PATH" bash -euo pipefail example.sh) ||
  { echo "FAIL: the example ended with an error"; exit 1; }

failures=0
count=0
for file in "$work"/corpus/*.txt; do
  name=${file##*/}
  count=$((count + 1))
  if [[ ! -f $work/out/$name ]]; then
    echo "FAIL: no output for '$name'"; failures=$((failures + 1)); continue
  fi
  "$porone_filter" -E cp932 -X "$work/stop.txt" "$file" >"$work/alone"
  cmp -s "$work/alone" "$work/out/$name" ||
    { echo "FAIL: '$name' differs from porone-filter run on it alone"; failures=$((failures + 1)); }
done
# The filter did remove something: the first line without あ, the space and "\".
expected=$'\x95\x5c\x83\x5cabc\xb1\xb2\r\n'
[[ $(head -c ${#expected} "$work/out/file1.txt" | od -An -tx1) == $(printf '%s' "$expected" | od -An -tx1) ]] ||
  { echo "FAIL: file1.txt was not filtered as expected"; failures=$((failures + 1)); }
[[ -e $work/out/notes.md ]] && { echo "FAIL: a file the example does not name was filtered"; failures=$((failures + 1)); }
[[ $failures -eq 0 ]] && echo "ok: $count files, each as porone-filter gives it alone"
exit $((failures > 0))
