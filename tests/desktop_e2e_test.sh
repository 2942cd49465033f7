#!/usr/bin/env bash
# The real program on a real desktop, as a user would run it: an X server
# (Xvfb, 1280 x 1024) with a window manager (openbox), porone started as an
# ordinary user whose home in the password database starts empty. The window
# has to appear at its default place, a click on "結果" has to put the
# filtered upper text into the lower box, closing the window has to end the
# program with status 0; scaled twice, the window has to open in the
# screen's corner, made small enough to lie whole on the screen; and then
# nothing at all may exist under that home, under the HOME and runtime
# folder porone was given, nor under this test's HOME, and the user may own
# nothing in the temporary folders.
#
# Usage: desktop_e2e_test.sh PORONE PORONE_FILTER
# Runs as root only (it creates the test user and changes to it); otherwise
# it says so and ends with 77, which CTest reports as skipped.
set -euo pipefail

porone=$1
porone_filter=$2
test_user=porone-test
test_user_home=/var/lib/porone-test

fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/support/desktop.sh"
desktop_require_root "$test_user"
desktop_require_tools Xvfb openbox xdotool xclip xprop xwininfo setpriv
desktop_test_user "$test_user" "$test_user_home" "porone desktop test"

desktop_work desktop

# The build tree may lie where the test user cannot reach (a clone under
# /root): the user runs a copy in a folder it can read.
install -d -m 755 "$work/bin"
install -m 755 "$porone" "$work/bin/porone"
# What the user gets as HOME and as its runtime folder, both its own.
install -d -m 700 -o "$test_user" -g "$test_user" "$work/user-home" "$work/user-runtime"
desktop_start_x "$work"

# Waits until the banner's browser runs (its engine's processes are
# children of porone; the view is made at the first navigation, even to a
# list address that never resolves) and then a little longer, so that
# whatever its joining the window does has happened. Then the window has to
# be the one that first appeared: were it made anew as the browser's view
# joins it (Qt does so when the window's surface does not suit the view),
# the window would vanish and come back, placed and activated once more,
# and the focus would leave it for that moment.
wait_for_browser() {
  for _ in $(seq 300); do
    [[ -n $(ps -o comm= --ppid "$app_pid" | grep -m1 QtWebEngine) ]] && break
    sleep 0.1
  done
  [[ -n $(ps -o comm= --ppid "$app_pid" | grep -m1 QtWebEngine) ]] ||
    { show_porone_output; fail "the banner's browser engine did not start within 30 s"; }
  sleep 2
  local now
  now=$(xdotool search --onlyvisible --classname '^porone$' | tail -n1)
  echo "first window $first_window, settled $window, now $now"
  [[ $first_window == "$window" && $now == "$window" ]] ||
    fail "the window was made anew as the banner's browser joined it"
}

start_porone
wait_for_window
echo "window $window at $(frame_top_left) (frame), client area ${WIDTH}x$HEIGHT"
[[ $(frame_top_left) == "218,115" ]] || fail "the window does not open at 218,115 on a 1280 x 1024 screen"

# Clicks at a point of the window's client area (its own coordinates).
click_at() { xdotool mousemove --window "$window" --sync "$1" "$2" click 1; sleep 0.3; }

# The text of the box under a point, through the clipboard: a click into
# it, select all, copy. An empty box copies nothing, so the clipboard first
# gets a text of its own that no box holds.
no_copy='(nothing copied)'
text_at() {
  printf '%s' "$no_copy" | xclip -selection clipboard >/dev/null 2>&1
  click_at "$1" "$2"
  xdotool key --clearmodifiers ctrl+a ctrl+c
  local text
  for _ in $(seq 15); do  # the copy may take a moment on a busy machine
    sleep 0.2
    text=$(xclip -o -selection clipboard 2>/dev/null) || true
    [[ $text != "$no_copy" ]] && break
  done
  printf '%s' "$text"
}

# The default places: the condition field at 8,16 and "結果" at 162,40 in
# the group box below the 68-pixel banner; the upper box just under the
# group box; the lower box fills the bottom of the window.
# The condition field opens with the focus and its text selected, and keeps
# both while the banner's browser joins the window: the first key the user
# types replaces the sample list. (w is in the sample text, so the click on
# 結果 below still changes the lower box.)
wait_for_browser
xdotool type --clearmodifiers w
typed=$(text_at 60 94)
echo "the condition after typing w at once: '$typed'"
[[ $typed == w ]] || fail "a key typed at once does not replace the selected condition"

source_text=$(text_at 100 160)
condition=$(text_at 60 94)
result_before=$(text_at 100 $((HEIGHT - 40)))
[[ $source_text != "$no_copy" && $condition != "$no_copy" ]] ||
  fail "could not read the upper box and the condition"

click_at 199 120   # 結果
result_after=$(text_at 100 $((HEIGHT - 40)))
expected=$(printf '%s' "$source_text" | "$porone_filter" -E utf-8 -i "$condition")
echo "lower box before: '$result_before', after: '$result_after', expected: '$expected'"
[[ $result_after != "$result_before" ]] || fail "the click on 結果 did not change the lower box"
[[ $result_after == "$expected" ]] || fail "the lower box does not hold the filtered upper text"
close_porone

# Scaled twice, the window (1378 x 1112 screen pixels with the frame) is
# larger than the screen: it opens in the screen's top-left corner instead
# of reaching off the screen's right and bottom edges from 436,230, made
# just small enough to lie whole on the screen, its close button included.
start_porone QT_SCALE_FACTOR=2
wait_for_window
wait_for_browser
echo "scaled twice: window $window at $(frame_top_left) (frame)"
# (Qt places windows in its own, halved pixels: a frame edge of an odd width
# may leave the corner one screen pixel off.)
IFS=, read -r x y <<<"$(frame_top_left)"
[[ $x -ge 0 && $x -le 1 && $y -ge 0 && $y -le 1 ]] ||
  fail "scaled twice, the window does not open at the screen's top-left corner"
echo "scaled twice: the frame ends at $(frame_bottom_right)"
IFS=, read -r x y <<<"$(frame_bottom_right)"
[[ $x -le 1280 && $y -le 1024 && $x -ge 1270 && $y -ge 1014 ]] ||
  fail "scaled twice, the window does not lie whole on the screen, fitted to it"
close_porone

# Nothing stored: not under the home of the password database, not under
# the HOME and the runtime folder porone was given, not under the HOME of
# this test, and nothing of the user's in the shared temporary folders.
left=0
for dir in "$test_user_home" "$work/user-home" "$work/user-runtime" "$HOME"; do
  if [[ -n $(find "$dir" -mindepth 1 -print -quit) ]]; then
    echo "written under $dir:"; find "$dir" -mindepth 1 | head -n 50
    left=1
  fi
done
strays=$(find /tmp /var/tmp /dev/shm -xdev -mindepth 1 -user "$test_user" -not -path "$work/*" 2>/dev/null || true)
if [[ -n $strays ]]; then
  echo "left by $test_user in the temporary folders:"; echo "$strays" | head -n 50
  left=1
fi
[[ $left -eq 0 ]] || fail "porone left files or folders behind"
echo "PASS"
