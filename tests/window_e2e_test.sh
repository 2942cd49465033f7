#!/usr/bin/env bash
# The window's own behaviour with the real program on an X server (Xvfb
# with openbox), run as an ordinary user, keys and clicks through xdotool and
# the clipboard of other programs through xclip: copies give back the
# characters the boxes hold; Shift+Tab lands on the chosen option only; a
# clipboard owner that never answers is asked at most once per action and
# never as a menu opens; a text file dragged from a file manager onto the
# upper box is opened in its encoding, or refused with the error box; the
# window out of memory shows the error box and loses nothing; scaled on a
# small screen it lies whole on it.
#
# Usage: window_e2e_test.sh PORONE PORONE_FILTER SILENT_CLIPBOARD_OWNER DRAG_FILE_SOURCE
# Runs as root only (it creates the test user and changes to it); otherwise
# it says so and ends with 77, which CTest reports as skipped.
set -euo pipefail

porone=$1
porone_filter=$2
silent_owner=$3
drag_source=$4
test_user=porone-window
test_user_home=/var/lib/porone-window

fail() { echo "FAIL: $*"; show_porone_output; exit 1; }
. "$(dirname "$0")/support/desktop.sh"
desktop_require_root "$test_user"
desktop_require_tools Xvfb openbox xdotool xclip xprop xwininfo xwd python3 setpriv iconv
desktop_test_user "$test_user" "$test_user_home" "porone window test"
desktop_work window
install -d -m 755 "$work/bin"
install -m 755 "$porone" "$work/bin/porone"
install -d -m 700 -o "$test_user" -g "$test_user" "$work/user-home" "$work/user-runtime"
desktop_start_x "$work"

# Waits until the owner that never answers has been asked nothing for 6 s:
# each question waits 5 s before Qt gives up and asks the next.
questions_end() {
  local count last=-1 quiet=0
  while [[ $quiet -lt 12 ]]; do
    count=$(grep -c '^request' "$work/owner.log" || true)
    if [[ $count == "$last" ]]; then quiet=$((quiet + 1)); else quiet=0 last=$count; fi
    sleep 0.5
  done
}

# The copy of the box under a point, written to `$3`: a click into it,
# select all, copy. The clipboard first gets a text of its own that no box
# holds.
no_copy='(nothing copied)'
copy_of() {
  printf '%s' "$no_copy" | xclip -selection clipboard >/dev/null 2>&1
  click_at "$1" "$2"
  keys ctrl+a ctrl+c
  for _ in $(seq 25); do
    xclip -o -selection clipboard >"$3" 2>/dev/null || true
    [[ $(cat "$3") != "$no_copy" ]] && return 0
    sleep 0.2
  done
  return 1
}
# Waits until porone has used no processor time for a second.
settled() {
  local before after
  for _ in $(seq 300); do
    alive "$1"
    before=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
    sleep 1
    after=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
    [[ $((after - before)) -le 2 ]] && return 0
  done
  fail "porone still works, 300 s after $1"
}
# The processor time porone takes over 5 s, in clock ticks (100 a second).
ticks_over_5s() {
  local before after
  before=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
  sleep 5
  after=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
  echo $((after - before))
}
# Puts the bytes of the file `$1` on the clipboard, held by xclip.
clipboard_from() {
  xclip -selection clipboard -i "$1" >/dev/null 2>&1
  for _ in $(seq 50); do xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1 && break; sleep 0.1; done
}

start_porone
wait_for_window
sleep 2  # the banner's browser joins the window
# The default places: the condition, the options 含む and 含まない and 結果
# in the group box below the 68-pixel banner, the boxes below it.
condition=(60 94) include=(30 120) exclude=(100 120) result=(199 120)
upper=(100 160) lower=(100 $((HEIGHT - 40)))

echo "-- copies give back the characters the boxes hold, each line break as LF"
# A, NO-BREAK SPACE, B, LINE SEPARATOR, C, CR LF, D
printf 'A\xc2\xa0B\xe2\x80\xa8C\r\nD' >"$work/pasted.txt"
printf 'A\xc2\xa0B\xe2\x80\xa8C\nD' >"$work/expected.txt"
clipboard_from "$work/pasted.txt"
click_at "${upper[@]}"
keys ctrl+a ctrl+v
copy_of "${upper[@]}" "$work/upper.txt" || fail "nothing was copied from the upper box"
cmp "$work/expected.txt" "$work/upper.txt" ||
  fail "the upper box's copy: $(od -An -tx1 "$work/upper.txt")"
click_at "${condition[@]}"
keys ctrl+a
xdotool type --clearmodifiers z
click_at "${exclude[@]}"
click_at "${result[@]}"
copy_of "${lower[@]}" "$work/lower.txt" || fail "nothing was copied from the lower box"
printf 'A\xc2\xa0B\xe2\x80\xa8C\r\nD' | "$porone_filter" -x z | tr -d '\r' >"$work/filtered.txt"
cmp "$work/filtered.txt" "$work/lower.txt" ||
  fail "the lower box's copy of the result: $(od -An -tx1 "$work/lower.txt")"

echo "-- Shift+Tab from the upper box lands on the chosen option"
click_at "${include[@]}"
click_at "${condition[@]}"
keys ctrl+a
xdotool type --clearmodifiers A
click_at "${upper[@]}"
keys shift+Tab space
click_at "${result[@]}"
copy_of "${lower[@]}" "$work/lower.txt" || fail "nothing was copied from the lower box"
[[ $(cat "$work/lower.txt") == A ]] ||
  fail "Shift+Tab and Space in the upper box chose the other option: the result is '$(cat "$work/lower.txt")'"

echo "-- the idle window with the class 漢字 in the focused condition stays idle"
click_at "${condition[@]}"
keys ctrl+a
settled "a click into the condition"
idle_before=$(ticks_over_5s)
# 文字種 is the last entry of the menu, 漢字 the last but one of 文字種 (a
# busy machine may open the menu late: the keys are tried again then).
characters=0
for _ in 1 2 3; do
  click_at "${condition[@]}"
  keys ctrl+a
  click_at "${condition[@]}" 3
  sleep 1
  keys Up Right
  sleep 0.5
  keys Up Up Return
  sleep 3
  keys ctrl+a ctrl+c
  characters=$(xclip -o -selection clipboard | wc -m)
  [[ $characters -eq 98408 ]] && break
  keys Escape Escape
done
[[ $characters -eq 98408 ]] || fail "the condition holds $characters characters, not the 98,408 of 漢字"
keys End
sleep 2
idle_after=$(ticks_over_5s)
echo "idle over 5 s with the focus in the condition: $idle_before ticks with its default, $idle_after with 漢字"
[[ $idle_after -le $((idle_before + 25)) ]] ||
  fail "with 漢字 in the focused condition the idle window takes $idle_after ticks in 5 s ($idle_before without)"

echo "-- a clipboard owner that never answers: at most one question an action, none for a menu"
"$silent_owner" >"$work/owner.log" &
helper_pids+=" $!"
for _ in $(seq 50); do grep -q ready "$work/owner.log" && break; sleep 0.1; done
grep -q ready "$work/owner.log" || fail "the silent owner did not take the clipboard"
# Each action: where, what, how many questions it may ask.
actions=(
  "upper    ctrl+v       1"
  "upper    shift+Insert 1"
  "upper    middle       1"
  "condition ctrl+v      1"
  "condition shift+Insert 1"
  "condition middle      1"
  "upper    menu         0"
  "condition menu        0"
)
for entry in "${actions[@]}"; do
  read -r place action allowed <<<"$entry"
  declare -n at=$place
  click_at "${at[@]}"
  before=$(grep -c '^request' "$work/owner.log" || true)
  case $action in
    middle) click_at "${at[@]}" 2 ;;
    menu) click_at "${at[@]}" 3 ;;
    *) xdotool key --clearmodifiers "$action" ;;
  esac
  questions_end
  [[ $action == menu ]] && keys Escape
  alive "$action in the $place"
  asked=$(( $(grep -c '^request' "$work/owner.log" || true) - before ))
  echo "$action in the $place: $asked questions to the clipboard's owner"
  [[ $asked -le $allowed ]] ||
    fail "$action in the $place asked the owner that never answers $asked times (at most $allowed)"
done
kill $helper_pids 2>/dev/null || true

echo "-- a text file dragged from a file manager onto the upper box is opened"
# The windows titled ぽろね other than the main window: the error box.
boxes_shown() { xdotool search --onlyvisible --name '^ぽろね$' 2>/dev/null | grep -vx "$window" || true; }
# Drags the file `$1` from a file manager's window onto the upper box.
drag_onto_upper() {
  QT_QPA_PLATFORM=xcb "$drag_source" "$1" >/dev/null 2>&1 &
  local source_pid=$! source=''
  for _ in $(seq 100); do
    source=$(xdotool search --onlyvisible --name '^drag source$' 2>/dev/null | tail -n1) || true
    [[ -n $source ]] && break
    sleep 0.1
  done
  [[ -n $source ]] || fail "the drag source did not appear"
  xdotool mousemove --window "$source" --sync 60 40 mousedown 1
  sleep 0.3
  # Through the window, as a hand moves it, so that each window on the way
  # learns of the drag.
  local step
  for step in 1 2 3 4 5 6; do
    xdotool mousemove --window "$window" $((upper[0] * step / 6)) $((upper[1] * step / 6))
    sleep 0.2
  done
  xdotool mousemove --window "$window" "${upper[@]}"
  sleep 0.5
  xdotool mouseup 1
  sleep 1
  kill "$source_pid" 2>/dev/null || true
  wait "$source_pid" 2>/dev/null || true
}
printf '猫の名前はまだ無い。吾輩は猫である。どこで生れたかとんと見当がつかぬ。\r\nニャーニャー泣いていた事だけは記憶している。ﾃｽﾄ\r\n' >"$work/memo.utf8"
for encoding in UTF-8 UTF-16 CP932 EUC-JP; do
  iconv -f UTF-8 -t "$encoding" "$work/memo.utf8" >"$work/memo-$encoding.txt"
  chmod 644 "$work/memo-$encoding.txt"
  printf '%s' "$no_copy" | xclip -selection clipboard >/dev/null 2>&1
  click_at "${upper[@]}"
  keys ctrl+a Delete
  drag_onto_upper "$work/memo-$encoding.txt"
  [[ -z $(boxes_shown) ]] || fail "the $encoding file was refused"
  [[ -z ${PORONE_SCREENSHOTS:-} || $encoding != CP932 ]] ||
    import -window root "$PORONE_SCREENSHOTS/dropped-cp932.png"
  copy_of "${upper[@]}" "$work/dropped.txt" || fail "nothing was copied from the upper box"
  tr -d '\r' <"$work/memo.utf8" | cmp - "$work/dropped.txt" ||
    fail "the $encoding file dropped on the upper box: '$(head -c 200 "$work/dropped.txt")'"
  # One undo step takes the whole file back out.
  keys ctrl+z
  copy_of "${upper[@]}" "$work/dropped.txt" || true
  [[ $(cat "$work/dropped.txt") == "$no_copy" ]] || fail "Ctrl+Z does not take the $encoding file back"
done
head -c 3000 /bin/sh >"$work/program"
chmod 644 "$work/program"
drag_onto_upper "$work/program"
for _ in $(seq 50); do [[ -n $(boxes_shown) ]] && break; sleep 0.1; done
[[ -n $(boxes_shown) ]] || fail "a program dropped on the upper box was not refused with the error box"
[[ -z ${PORONE_SCREENSHOTS:-} ]] || import -window root "$PORONE_SCREENSHOTS/dropped-program.png"
for _ in $(seq 30); do
  [[ -z $(boxes_shown) ]] && break
  xdotool key --clearmodifiers Return >/dev/null 2>&1 || true
  sleep 0.5
done
alive "a program dropped on the upper box"

echo "-- out of memory: the error box, both boxes keep what they had, the window goes on"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
limit_kib=$((6 * 1024 * 1024))
PORONE_ULIMIT_V=$limit_kib start_porone
wait_for_window
sleep 2
used_kib=$(awk '/^VmSize:/ {print $2}' "/proc/$app_pid/status")
free_kib=$((limit_kib - used_kib))
echo "under ulimit -v $limit_kib: $used_kib KiB in use, $free_kib KiB left"
[[ $free_kib -gt 200000 ]] || fail "the window under ulimit -v $limit_kib left too little to try"
# Lines of Japanese, `$1` bytes of them in whole lines, into the file `$2`.
japanese_lines() {
  local line='ぽろねの本文です。漢字とひらがな、カタカナとASCII。' bytes
  bytes=$(printf '%s\n' "$line" | wc -c)
  { yes "$line" || true; } | head -c $(($1 / bytes * bytes)) >"$2"
}
# Waits for the error box after `$1`, keeps a picture of it (`$2`), closes it.
error_box_closed() {
  local box=''
  for _ in $(seq 600); do
    alive "$1"
    box=$(boxes_shown | tail -n1)
    [[ -n $box ]] && break
    sleep 0.1
  done
  [[ -n $box ]] || fail "no error box after $1"
  sleep 0.5
  [[ -z ${PORONE_SCREENSHOTS:-} ]] || import -window root "$PORONE_SCREENSHOTS/$2.png"
  for _ in $(seq 30); do
    [[ -z $(boxes_shown) ]] && break
    xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers Return >/dev/null 2>&1 || true
    sleep 0.5
  done
  [[ -z $(boxes_shown) ]] || fail "the error box after $1 does not close"
  alive "closing the error box after $1"
}
printf '上の箱\n' >"$work/small.txt"
clipboard_from "$work/small.txt"
click_at "${upper[@]}"
keys ctrl+a ctrl+v
click_at "${condition[@]}"
keys ctrl+a
xdotool type --clearmodifiers z
click_at "${exclude[@]}"
click_at "${result[@]}"
# A paste larger than what is left: the box, and both boxes as they were.
# (A text box takes some 35 bytes a UTF-16 unit, 16 a byte of these lines.)
japanese_lines $((free_kib * 1024 / 10)) "$work/huge.txt"
clipboard_from "$work/huge.txt"
click_at "${upper[@]}"
keys ctrl+a ctrl+v
error_box_closed "a paste of $(stat -c %s "$work/huge.txt") bytes" out-of-memory-paste
rm -f "$work/huge.txt"
for box in upper lower; do
  declare -n at=$box
  copy_of "${at[@]}" "$work/kept.txt" || fail "nothing was copied from the $box box"
  [[ $(cat "$work/kept.txt") == 上の箱 ]] || fail "the $box box lost its text: '$(head -c 80 "$work/kept.txt")'"
done
# Pastes that fit, each at the end of the upper box, until one does not:
# then a result of what the box holds cannot fit either, and gets the box,
# the lower box as it was.
japanese_lines $((free_kib * 1024 / 25)) "$work/large.txt"
clipboard_from "$work/large.txt"
click_at "${upper[@]}"
keys ctrl+a
refused=''
for round in $(seq 8); do
  keys ctrl+End ctrl+v
  settled "paste $round of $(stat -c %s "$work/large.txt") bytes"
  [[ -n $(boxes_shown) ]] && { refused=$round; break; }
done
[[ -n $refused ]] || fail "eight pastes of $(stat -c %s "$work/large.txt") bytes all fitted"
echo "paste $refused of $(stat -c %s "$work/large.txt") bytes was refused"
error_box_closed "paste $refused" out-of-memory-paste-again
click_at "${result[@]}"
error_box_closed "結果 on $((refused - 1)) pastes" out-of-memory-result
copy_of "${lower[@]}" "$work/kept.txt" || fail "nothing was copied from the lower box"
[[ $(cat "$work/kept.txt") == 上の箱 ]] || fail "the lower box lost its text: '$(head -c 80 "$work/kept.txt")'"
# The upper box still holds the large text, and the window goes on.
click_at "${upper[@]}"
keys ctrl+a ctrl+c
alive "a copy of the large text"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
app_pid=''
rm -f "$work/large.txt"

echo "-- an 800 x 600 screen scaled by 1.5: the window lies whole on it, frame and all"
kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
wait "$wm_pid" "$xvfb_pid" 2>/dev/null || true
desktop_start_x "$work" 800x600
start_porone QT_SCALE_FACTOR=1.5
wait_for_window
# PORONE_SCREENSHOTS=DIR keeps a picture of the screen there.
[[ -z ${PORONE_SCREENSHOTS:-} ]] || import -window root "$PORONE_SCREENSHOTS/scaled-800x600.png"
IFS=, read -r left_x top_y <<<"$(frame_top_left)"
IFS=, read -r right_x bottom_y <<<"$(frame_bottom_right)"
echo "the frame from $left_x,$top_y to $right_x,$bottom_y"
[[ $left_x -ge 0 && $top_y -ge 0 && $right_x -le 800 && $bottom_y -le 600 ]] ||
  fail "scaled by 1.5 on 800 x 600, the window reaches off the screen"
# The banner's browser, white while it shows no page, lies whole in the
# strip: 477 pixels scaled by 1.5, all of them inside the window.
read_geometry
xwd -root -silent >"$work/screen.xwd"
read -r banner_x banner_w <<<"$(python3 "$(dirname "$0")/support/white_run.py" $((y + 50)) "$x" $((x + w)) <"$work/screen.xwd")"
echo "the banner's browser from x = $banner_x, $banner_w pixels wide, in a window from x = $x, $w wide"
[[ $banner_w -ge 715 && $((banner_x + banner_w)) -le $((x + w)) ]] ||
  fail "scaled by 1.5 on 800 x 600, the banner's browser is cut off"
echo "PASS"
