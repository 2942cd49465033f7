#!/usr/bin/env bash
# The real program as an ordinary user in the sessions that give it less
# than a desktop does, on an X server (Xvfb) with a window manager
# (openbox), its banner's list mapped to a server of this test's own:
#
# 1. No runtime folder (XDG_RUNTIME_DIR unset, as under su, ssh -X, cron or
#    in a container): the banner shows an advertisement, a click on its
#    link hands the address to the desktop's browser (a stand-in xdg-open,
#    which gets the user's environment, no runtime folder in it), the
#    window closes with status 0, nothing at all is on standard error, and
#    the user owns nothing in the temporary folders.
# 2. Limits under which the engine cannot run: an address-space limit
#    (ulimit -v) of 32 GB, under which no page of the engine can start, and
#    of 4 GB, under which the engine itself cannot; and limits of 32, 40 and
#    48 open files (ulimit -n), under which the engine cannot start safely.
#    The idle window uses next to no processor time (read from
#    /proc/PID/stat over a few seconds), says once why the banner stays
#    blank, still filters, and ends with status 0.
# 3. Links of a public page (the test's server counted as public, as the
#    internet is): a page that changes its link at each press of the mouse
#    sends the desktop's browser neither to this machine ([::1], 0x7f.1,
#    localhost) nor to an address of 200 KB, a window it asks for seconds
#    after a press is not opened, the public page it links to last opens
#    once, and nothing of any address is on standard error.
#
# Usage: session_e2e_test.sh PORONE PORONE_FILTER
# Runs as root only (it creates the test user and changes to it); otherwise
# it says so and ends with 77, which CTest reports as skipped.
set -euo pipefail

porone=$1
porone_filter=$2
test_user=porone-netguard
test_user_home=/var/lib/porone-netguard

fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/support/desktop.sh"
desktop_require_root "$test_user"
desktop_require_tools Xvfb openbox xdotool xclip xprop setpriv python3
desktop_test_user "$test_user" "$test_user_home" "porone session test"

desktop_work session

install -d -m 755 "$work/bin" "$work/www/soft/koukoku"
install -m 755 "$porone" "$work/bin/porone"
install -d -m 700 -o "$test_user" -g "$test_user" "$work/user-home" "$work/user-runtime"
install -d -m 755 -o "$test_user" -g "$test_user" "$work/opened"
# The desktop's browser: a stand-in that notes what it is asked to open and
# the environment it gets.
cat >"$work/bin/xdg-open" <<'EOF'
#!/bin/sh
dir=$(dirname "$0")/../opened
env >"$dir/env.$$"
printf '%s\n' "$@" >"$dir/url.$$"
EOF
chmod 755 "$work/bin/xdg-open"

# The banner's list and its one advertisement, a link over the whole strip.
# It serves its folder also as a proxy, to which the engine sends the
# requests for the program's list address (koukoku.example) whole.
cat >"$work/www.py" <<'EOF'
import functools, http.server, sys, urllib.parse
class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        return super().translate_path(urllib.parse.urlsplit(path).path)
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print("port", server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 -u "$work/www.py" "$work/www" >"$work/www.log" 2>&1 &
helper_pids=$!
port=''
for _ in $(seq 100); do
  port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/www.log" | head -n1)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { cat "$work/www.log"; fail "the test's web server did not start"; }
echo "http://127.0.0.1:$port/ad.html" >"$work/www/soft/koukoku/koukokulist.txt"
cat >"$work/www/ad.html" <<EOF
<body style="margin:0"><a href="http://127.0.0.1:$port/landing.html" target="_blank"
 style="position:fixed;left:0;top:0;right:0;bottom:0;background:#fc0">AD</a>
<script>
// A page that plays from its load on: the engine's sound output would
// leave the sound library's folders behind (in ~/.config/pulse and /tmp
// without a runtime folder).
const audio = new AudioContext();
const tone = audio.createOscillator();
tone.connect(audio.destination);
tone.start();
</script></body>
EOF
engine_flags="--proxy-server=http://127.0.0.1:$port --ip-address-space-overrides=127.0.0.1:$port=public"

desktop_start_x "$work"

# Starts porone as the test user with no runtime folder unless given one
# (XDG_RUNTIME_DIR=... among the VARIABLE=VALUE arguments), under the limit
# in $limit (ulimit's arguments, none when empty). Sets app_pid.
limit=''
start_porone() {
  (
    # shellcheck disable=SC2086  # the option and its value
    [[ -n $limit ]] && ulimit $limit
    exec setpriv --reuid="$test_user" --regid="$test_user" --init-groups -- \
      env -i PATH="$work/bin:/usr/bin:/bin" DISPLAY="$DISPLAY" LANG=C.UTF-8 HOME="$work/user-home" \
          USER="$test_user" QTWEBENGINE_CHROMIUM_FLAGS="$engine_flags" "$@" \
          "$work/bin/porone" >"$work/porone.out" 2>"$work/porone.err"
  ) &
  app_pid=$!
}

show_porone_output() {
  echo "--- porone's standard output"; cat "$work/porone.out"
  echo "--- porone's standard error"; head -c 4000 "$work/porone.err"; echo
}

wait_for_window() {
  window=''
  for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || { show_porone_output; fail "porone ended before its window appeared"; }
    window=$(xdotool search --onlyvisible --classname '^porone$' 2>/dev/null | tail -n1) || true
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || { show_porone_output; fail "no porone window appeared within 60 s"; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool windowactivate --sync "$window" 2>/dev/null || true
}

close_porone() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  local status=0
  timeout 30 tail --pid="$app_pid" -f /dev/null || { show_porone_output; fail "porone did not end within 30 s of closing"; }
  wait "$app_pid" || status=$?
  app_pid=''
  show_porone_output
  [[ $status -eq 0 ]] || fail "porone ended with status $status"
}

# Processor time of a process and its children that have ended, in clock
# ticks (user and system).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

click_at() { xdotool mousemove --window "$window" --sync "$1" "$2" click 1; sleep 0.3; }

# The text of the box under a point, through the clipboard (as the desktop
# test reads it).
no_copy='(nothing copied)'
text_at() {
  printf '%s' "$no_copy" | xclip -selection clipboard >/dev/null 2>&1
  click_at "$1" "$2"
  xdotool key --clearmodifiers ctrl+a ctrl+c
  local text
  for _ in $(seq 15); do
    sleep 0.2
    text=$(xclip -o -selection clipboard 2>/dev/null) || true
    [[ $text != "$no_copy" ]] && break
  done
  printf '%s' "$text"
}

# The window filters: a click on 結果 puts the filtered upper text into the
# lower box.
expect_it_filters() {
  local source_text condition result expected
  source_text=$(text_at 100 160)
  condition=$(text_at 60 94)
  [[ $source_text != "$no_copy" && $condition != "$no_copy" ]] || fail "could not read the upper box and the condition"
  click_at 199 120  # 結果
  result=$(text_at 100 $((HEIGHT - 40)))
  expected=$(printf '%s' "$source_text" | "$porone_filter" -E utf-8 -i "$condition")
  echo "lower box: '$result', expected: '$expected'"
  [[ $result == "$expected" ]] || fail "the lower box does not hold the filtered upper text"
}

# Nothing of the user's in the temporary folders, and nothing in the homes.
expect_nothing_left() {
  local strays
  strays=$(find /tmp /var/tmp /dev/shm -xdev -mindepth 1 -user "$test_user" -not -path "$work/*" 2>/dev/null || true)
  [[ -z $strays ]] || { echo "$strays" | head -n 20; fail "$1: porone left files in the temporary folders"; }
  for dir in "$test_user_home" "$work/user-home" "$work/user-runtime"; do
    [[ -z $(find "$dir" -mindepth 1 -print -quit) ]] || { find "$dir" | head -n 20; fail "$1: written under $dir"; }
  done
}

# --- 1. No runtime folder.
start_porone
wait_for_window
for _ in $(seq 600); do grep -q 'GET /ad.html' "$work/www.log" && break; sleep 0.1; done
grep -q 'GET /ad.html' "$work/www.log" || { show_porone_output; fail "the advertisement was not loaded"; }
sleep 1  # drawn and ready for input
# The strip lies centred above the group box: 477 x 68 from x = 102.
for _ in $(seq 20); do
  compgen -G "$work/opened/url.*" >/dev/null && break
  click_at 340 34
  sleep 0.5
done
compgen -G "$work/opened/url.*" >/dev/null || { show_porone_output; fail "a click on the advertisement opened nothing"; }
sleep 1
[[ $(cat "$work"/opened/url.* | sort -u) == "http://127.0.0.1:$port/landing.html" ]] ||
  fail "the desktop's browser was asked for: $(cat "$work"/opened/url.*)"
! grep -h '^XDG_RUNTIME_DIR=' "$work"/opened/env.* ||
  fail "the desktop's browser got a runtime folder that is not the user's"
close_porone
[[ ! -s $work/porone.err ]] || fail "porone wrote to standard error without a runtime folder"
expect_nothing_left "without a runtime folder"
echo "no runtime folder: nothing on standard error, nothing left behind"

# --- 2. Limits the engine cannot run under: each as ulimit's arguments and
# the reason porone gives.
hz=$(getconf CLK_TCK)
limits=(
  "-v $((32 * 1024 * 1024))|address-space limit (ulimit -v)"
  "-v $((4 * 1024 * 1024))|address-space limit (ulimit -v)"
  "-n 32|open files (ulimit -n)"
  "-n 40|open files (ulimit -n)"
  "-n 48|open files (ulimit -n)"
)
for entry in "${limits[@]}"; do
  limit=${entry%%|*}
  reason=${entry#*|}
  start_porone XDG_RUNTIME_DIR="$work/user-runtime"
  wait_for_window
  sleep 5  # the engine started and given up, or not started at all
  kill -0 "$app_pid" 2>/dev/null || { show_porone_output; fail "under ulimit $limit porone ended by itself"; }
  before=$(cpu_ticks "$app_pid")
  sleep 5
  after=$(cpu_ticks "$app_pid")
  used=$(( (after - before) * 100 / (5 * hz) ))
  echo "under ulimit $limit: ${used} % of a core while idle"
  [[ $used -lt 30 ]] || { show_porone_output; fail "under ulimit $limit the idle window used $used % of a core"; }
  expect_it_filters
  close_porone
  [[ $(grep -c '^porone: the advertisement banner stays blank: ' "$work/porone.err") -eq 1 ]] &&
    grep -qF "$reason" "$work/porone.err" ||
    fail "under ulimit $limit porone did not say once that the banner stays blank for its $reason"
  expect_nothing_left "under ulimit $limit"
done

# --- 3. Links of a public page.
rm -f "$work"/opened/*
long_address="http://127.0.0.1:$port/long?$(head -c 200000 /dev/zero | tr '\0' a)"
cat >"$work/www/links.html" <<EOF
<body style="margin:0"><a id="l" target="_blank" href="http://127.0.0.1:$port/landing.html"
 style="position:fixed;left:0;top:0;right:0;bottom:0;background:#fc0">AD</a>
<script>
const targets = ['http://[::1]:631/admin/?op=purge-jobs', 'http://0x7f.1:631/', 'http://localhost:631/',
                 '$long_address', 'http://127.0.0.1:$port/landing.html'];
let presses = 0;
l.onmousedown = () => {
  l.href = targets[presses];
  if (++presses == 1) setTimeout(() => window.open('http://127.0.0.1:$port/later.html'), 4000);
  fetch('/pressed-' + presses);
};
</script></body>
EOF
echo "http://127.0.0.1:$port/links.html" >"$work/www/soft/koukoku/koukokulist.txt"
limit=''
start_porone XDG_RUNTIME_DIR="$work/user-runtime"
wait_for_window
for _ in $(seq 600); do grep -q 'GET /links.html' "$work/www.log" && break; sleep 0.1; done
grep -q 'GET /links.html' "$work/www.log" || { show_porone_output; fail "the page of links was not loaded"; }
sleep 1
for press in 1 2 3 4 5; do
  for _ in $(seq 20); do
    grep -q "GET /pressed-$press " "$work/www.log" && break
    click_at 340 34
    sleep 0.5
  done
  grep -q "GET /pressed-$press " "$work/www.log" || { show_porone_output; fail "the page took no press $press"; }
  if [[ $press == 1 ]]; then sleep 4.5; fi  # the window asked for after the first press
done
sleep 1
close_porone
opened=$(cat "$work"/opened/url.* 2>/dev/null | cut -c1-100 | sort | uniq -c | sed 's/^ *//') || true
echo "the desktop's browser was asked for: ${opened:-nothing}"
[[ $opened == "1 http://127.0.0.1:$port/landing.html" ]] ||
  fail "the desktop's browser was not asked for the public page once, and for nothing else"
[[ ! -s $work/porone.err ]] ||
  fail "porone wrote $(wc -c <"$work/porone.err") bytes to standard error while a page's links were clicked"
echo "links of a public page: the public one opened once, nothing else, nothing on standard error"
echo "PASS"
