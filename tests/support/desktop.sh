# The shell tests' kit for running the real program as a desktop user:
# a system user of the test's own, an X server with a window manager.
# Sourced by the tests; each defines fail() (print the reason, exit 1) first.

# desktop_require_root USER: the test creates USER and changes to it, which
# needs root; otherwise it says so and ends with 77, which CTest reports as
# skipped (make test runs it when started as root, as CI does).
desktop_require_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: this test creates the user '$1' and runs porone as that user," \
         "which needs root (make test runs it when started as root, as CI does)"
    exit 77
  fi
}

# desktop_require_tools TOOL...: every TOOL is on PATH.
desktop_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)"; exit 1; }
  done
}

# desktop_test_user USER HOME COMMENT: USER, a system account of the test's
# own, created once and kept, whose home HOME is made afresh, empty, for
# every run; and nothing of an earlier run may be taken for this run's, so
# the user owns no file in the shared temporary folders either. One run at
# a time holds the user: the lock is shared by every build tree.
desktop_test_user() {
  local user=$1 home=$2 comment=$3
  exec 9>"/tmp/$user.lock"
  flock --timeout 300 9 || fail "another test run holds the user $user"
  if ! getent passwd "$user" >/dev/null; then
    useradd --system --user-group --no-create-home --home-dir "$home" \
            --shell /usr/sbin/nologin --comment "$comment" "$user"
    echo "created the user $user"
  fi
  [[ $(getent passwd "$user" | cut -d: -f6) == "$home" ]] ||
    fail "the user $user exists with another home; remove it or give it $home"
  rm -rf "$home"
  install -d -m 700 -o "$user" -g "$user" "$home"
  find /tmp /var/tmp /dev/shm -xdev -mindepth 1 -user "$user" -delete 2>/dev/null || true
}

# desktop_start_x WORK [SIZE]: an X server (Xvfb, SIZE pixels, 1280x1024 unless
# given, on a free display it picks itself) and openbox, which keeps whatever
# it writes in WORK/wm-home. Exports DISPLAY; sets xvfb_pid and wm_pid, for
# the test's cleanup to end.
desktop_start_x() {
  local work=$1 size=${2:-1280x1024}
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  export DISPLAY=:$(head -n1 "$work/display")
  install -d -m 700 "$work/wm-home"
  HOME=$work/wm-home XDG_CONFIG_HOME=$work/wm-home XDG_CACHE_HOME=$work/wm-home \
    openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { cat "$work/wm.log"; fail "openbox did not start"; }
}

# desktop_work NAME: the test's work folder, $work (under TMPDIR, readable
# by the test user), and the cleanup at its end: every process named in
# app_pid, helper_pids, wm_pid and xvfb_pid is ended, then the folder goes
# (KEEP_WORK=1 keeps it, to look at after a failure).
desktop_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/porone-$1.XXXXXX")
  chmod 755 "$work"
  xvfb_pid='' wm_pid='' app_pid='' helper_pids=''
  trap desktop_cleanup EXIT
}
desktop_cleanup() {
  local pid
  for pid in $app_pid $helper_pids $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"
}

# start_porone [VARIABLE=VALUE]...: starts $work/bin/porone as $test_user,
# with an environment as a desktop session gives it: no offscreen platform
# and no switch that turns the browser's sandbox off (the user is not root);
# the arguments are added to it. Sets app_pid. (PORONE_ULIMIT_V, when set,
# is the address-space limit in KiB it runs under.)
start_porone() {
  setpriv --reuid="$test_user" --regid="$test_user" --init-groups -- \
    bash -c 'ulimit -v "${1:-unlimited}"; shift; exec "$@"' limit "${PORONE_ULIMIT_V:-}" \
    env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" LANG=C.UTF-8 \
        HOME="$work/user-home" XDG_RUNTIME_DIR="$work/user-runtime" USER="$test_user" "$@" \
        "$work/bin/porone" >"$work/porone.out" 2>"$work/porone.err" &
  app_pid=$!
}

show_porone_output() {
  echo "--- porone's standard output"; cat "$work/porone.out"
  echo "--- porone's standard error"; cat "$work/porone.err"
}

# wait_for_window: waits for porone's window and sets window, WIDTH and HEIGHT: the window
# that has stayed the same for three seconds. first_window is the first one
# seen; it has to be that window, not one that Qt made again later.
wait_for_window() {
  window='' stable=0 first_window=''
  for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || { show_porone_output; fail "porone ended before its window appeared"; }
    found=$(xdotool search --onlyvisible --classname '^porone$' 2>/dev/null | tail -n1) || true
    [[ -z $first_window ]] && first_window=$found
    if [[ -n $found && $found == "$window" ]]; then
      stable=$((stable + 1))
      [[ $stable -ge 30 ]] && break
    else
      window=$found stable=0
    fi
    sleep 0.1
  done
  [[ -n $window && $stable -ge 30 ]] || { show_porone_output; fail "no porone window appeared within 60 s"; }
  [[ $(xdotool getwindowname "$window") == "ぽろね" ]] || fail "the window's title is not ぽろね"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool windowactivate --sync "$window" 2>/dev/null || true
}

# The window's client area on the screen (x, y, w, h) and the window
# manager's frame extents around it (left, right, top, bottom).
read_geometry() {
  local info
  info=$(xwininfo -id "$window")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  IFS=, read -r left right top bottom <<<"$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/ //g')"
}

# The top-left corner of the window's frame.
frame_top_left() {
  local x y w h left right top bottom
  read_geometry
  echo "$((x - left)),$((y - top))"
}

# The bottom-right corner of the window's frame (just past its last pixel).
frame_bottom_right() {
  local x y w h left right top bottom
  read_geometry
  echo "$((x + w + right)),$((y + h + bottom))"
}

# Closes the window through the window manager, as its close button does,
# and expects the program to end with status 0.
close_porone() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  local status=0
  timeout 30 tail --pid="$app_pid" -f /dev/null ||
    { show_porone_output; fail "porone did not end within 30 s of closing"; }
  wait "$app_pid" || status=$?
  app_pid=''
  show_porone_output
  [[ $status -eq 0 ]] || fail "porone ended with status $status"
  # The browser engine's own log lines ([1222/084906.123:ERROR:file.cc(42)]
  # ..., such as command_buffer_proxy_impl.cc's about its GPU channel) stay
  # off the program's standard error.
  ! grep -qE '^\[[0-9/.:]+:(ERROR|WARNING|INFO|VERBOSE[0-9]*):' "$work/porone.err" ||
    fail "the browser engine's log lines reached porone's standard error"
}

# Input as a person gives it, in $window of $app_pid: alive WHAT fails
# when porone has ended; click_at X Y [BUTTON]; keys KEY...
alive() { kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" || echo "porone ended with status $?"; app_pid=''; fail "porone ended at: $1"; }; }
# (xdotool's --sync waits some 15 s for a move to where the pointer already
# is; each click lands a pixel off the one before.)
jitter=0
click_at() {
  jitter=$((1 - jitter))
  xdotool mousemove --window "$window" --sync "$(($1 + jitter))" "$2" click "${3:-1}"
  sleep 0.3
}
keys() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
