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

# desktop_start_x WORK: an X server (Xvfb, 1280 x 1024, on a free display it
# picks itself) and openbox, which keeps whatever it writes in WORK/wm-home.
# Exports DISPLAY; sets xvfb_pid and wm_pid, for the test's cleanup to end.
desktop_start_x() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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
