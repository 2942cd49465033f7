# A small corpus of CP932 files for the tests that run porone-filter over
# many files, and the check of what they give. Sourced by the tests.

# cp932_corpus DIR: DIR/stop.txt, the characters to remove (あ, the
# ideographic space, "\", itself in CP932), and DIR/corpus: CP932 texts
# with CR LF lines, trail bytes that look like ASCII (表 is 95 5C, ソ 83 5C),
# half-width kana, a name with a space and a quote, an empty file, one long
# enough to be read in several blocks, and a file that is no .txt.
cp932_corpus() {
  local dir=$1 i
  mkdir -p "$dir/corpus"
  printf '\x82\xa0\x81\x40\x5c' >"$dir/stop.txt"
  local line=$'\x95\x5c\x83\x5c\x82\xa0\x81\x40abc\\\xb1\xb2\r\n'  # 表ソあ　abc\ｱｲ CR LF
  for i in $(seq 1 12); do
    for _ in $(seq 1 $((i * 7))); do printf '%s' "$line"; done >"$dir/corpus/file$i.txt"
  done
  printf '%s' "$line" >"$dir/corpus/it's a file.txt"
  : >"$dir/corpus/empty.txt"
  for _ in $(seq 1 40000); do printf '%s' "$line"; done >"$dir/corpus/large.txt"
  printf 'not a text of the corpus\n' >"$dir/corpus/notes.md"
}

# cp932_corpus_check DIR OUT PORONE_FILTER: every .txt file of DIR/corpus
# has its output in OUT, byte for byte what PORONE_FILTER gives on that file
# alone with DIR/stop.txt; the filter did remove something; and the file
# that is no .txt was left alone. Prints each fault; prints a line of
# success and returns 0 when there is none.
cp932_corpus_check() {
  local dir=$1 out=$2 porone_filter=$3 file name failures=0 count=0
  for file in "$dir"/corpus/*.txt; do
    name=${file##*/}
    count=$((count + 1))
    if [[ ! -f $out/$name ]]; then
      echo "FAIL: no output for '$name'"; failures=$((failures + 1)); continue
    fi
    "$porone_filter" -E cp932 -X "$dir/stop.txt" "$file" >"$dir/alone"
    cmp -s "$dir/alone" "$out/$name" ||
      { echo "FAIL: '$name' differs from porone-filter run on it alone"; failures=$((failures + 1)); }
  done
  # The first line without あ, the space and "\".
  local expected=$'\x95\x5c\x83\x5cabc\xb1\xb2\r\n'
  [[ $(head -c ${#expected} "$out/file1.txt" | od -An -tx1) == $(printf '%s' "$expected" | od -An -tx1) ]] ||
    { echo "FAIL: file1.txt was not filtered as expected"; failures=$((failures + 1)); }
  [[ -e $out/notes.md ]] && { echo "FAIL: a file the example does not name was filtered"; failures=$((failures + 1)); }
  [[ $failures -eq 0 ]] && echo "ok: $count files, each as porone-filter gives it alone"
  return $((failures > 0))
}

# cp932_corpus_example DOC HEADING: the first sh block after the heading
# that starts with HEADING in DOC, a Markdown file.
cp932_corpus_example() {
  awk -v heading="$2" 'index($0, heading) == 1 {in_section = 1; next}
       in_section && /^```sh$/ {in_block = 1; next}
       in_block && /^```$/ {exit}
       in_block {print}' "$1"
}
