#!/usr/bin/env bash
# The real program on an X server (Xvfb with openbox), keys and clicks
# through xdotool, the clipboard of other programs through xclip: large
# pastes and copies as a user makes them, and pastes from a clipboard and a
# selection that no program holds (at the start of a session, or once the
# program that copied has ended), which once ended porone with a segfault.
#
# Usage: window_paste_e2e_test.sh PORONE
set -euo pipefail

porone=$1
. "$(dirname "$0")/support/desktop.sh"
desktop_require_tools Xvfb openbox xdotool xclip xprop

fail() { echo "FAIL: $*"; show_porone_output; exit 1; }
show_porone_output() {
  [[ -f $work/porone.err ]] || return 0
  echo "--- porone's standard error"; tail -n 40 "$work/porone.err"
}

desktop_work paste

desktop_start_x "$work"

# The environment the test runner gives, on this X server instead of the
# offscreen platform.
QT_QPA_PLATFORM=xcb "$porone" >"$work/porone.out" 2>"$work/porone.err" &
app_pid=$!
window=''
for _ in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || fail "porone ended before its window appeared"
  window=$(xdotool search --onlyvisible --classname '^porone$' 2>/dev/null | tail -n1) || true
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "no porone window appeared within 60 s"
sleep 2  # the banner's browser joins the window
xdotool windowactivate --sync "$window" 2>/dev/null || true
HEIGHT=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^HEIGHT=//p')

# The condition field, the upper box and the lower box, at their default places.
condition=(60 94) upper=(100 160) lower=(100 $((HEIGHT - 40)))

# Leaves CLIPBOARD and PRIMARY held by no program: another program takes
# them and ends.
let_go() {
  local mode pid
  for mode in clipboard primary; do
    printf 'gone' | xclip -quiet -selection "$mode" >/dev/null 2>&1 &
    pid=$!
    sleep 0.3
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  ! xclip -o -selection clipboard >/dev/null 2>&1 || fail "the clipboard is still held"
}

# Waits until the clipboard holds `$1` bytes (a copy of a large text is
# served in pieces) and writes it to `$2`.
clipboard_to() {
  for _ in $(seq 100); do
    xclip -o -selection clipboard >"$2" 2>/dev/null || true
    [[ $(stat -c %s "$2") -eq $1 ]] && return 0
    sleep 0.2
  done
  return 1
}

# A text of 4 MB in lines of Japanese, with no line break at its end.
big=$work/big.txt
for _ in $(seq 4000); do printf 'ぽろねの本文です。漢字とひらがな、カタカナとASCII。\n'; done >"$work/lines.txt"
for _ in $(seq 16); do cat "$work/lines.txt"; done >"$work/more.txt"
head -c 4000000 "$work/more.txt" >"$big"
truncate -s -1 "$big"  # keeps lines whole: it ends just before the last LF
big_size=$(stat -c %s "$big")

echo "-- pastes from a clipboard and a selection that no program holds"
let_go
for box in upper lower; do
  declare -n at=$box
  click_at "${at[@]}"
  keys ctrl+v;        alive "Ctrl+V in the $box box, no clipboard"
  keys shift+Insert;  alive "Shift+Insert in the $box box, no selection"
  click_at "${at[@]}" 2; alive "a middle click in the $box box, no selection"
done
click_at "${condition[@]}"
keys ctrl+v; alive "Ctrl+V in the condition, no clipboard"

echo "-- the steps of a user, twice: a large paste into the upper box, a copy from the condition, the copying program gone"
for round in 1 2; do
  xclip -quiet -selection clipboard <"$big" >/dev/null 2>&1 &
  xclip_pid=$!
  for _ in $(seq 50); do xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1 && break; sleep 0.1; done
  click_at "${upper[@]}"
  keys ctrl+a ctrl+v; alive "round $round: Ctrl+A Ctrl+V in the upper box"
  click_at "${condition[@]}"
  keys ctrl+a ctrl+c; alive "round $round: Ctrl+A Ctrl+C in the condition"
  copied=$(xclip -o -selection clipboard 2>/dev/null) || true
  [[ -n $copied && $copied != *本文* ]] || fail "round $round: the condition's copy is not on the clipboard: '${copied:0:80}'"
  wait "$xclip_pid" 2>/dev/null || true  # it ends once porone holds the clipboard
  # What the upper box got, through a copy of it: the whole text.
  click_at "${upper[@]}"
  keys ctrl+a ctrl+c; alive "round $round: Ctrl+A Ctrl+C in the upper box"
  clipboard_to "$big_size" "$work/copied.txt" && cmp -s "$big" "$work/copied.txt" ||
    fail "round $round: the upper box does not hold the pasted text ($(stat -c %s "$work/copied.txt") of $big_size bytes)"
  let_go
  click_at "${upper[@]}"
  keys ctrl+v; alive "round $round: Ctrl+V in the upper box once the copying program has gone"
done

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=''
echo "PASS"
