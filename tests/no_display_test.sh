#!/usr/bin/env bash
# porone started where no window can be opened: no display at all, or a
# display that does not answer. No box can say why there, so the program
# ends with status 1 (not an abort) and one line on standard error that
# starts with "porone: " and gives the reason.
# Usage: no_display_test.sh PORONE
set -euo pipefail
porone=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

# expect_no_window NAME REASON_PATTERN [VARIABLE=VALUE]...
expect_no_window() {
  local name=$1 reason=$2
  shift 2
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" \
    bash -c 'ulimit -v "${PORONE_ULIMIT_V:-unlimited}" && exec timeout 60 "$0"' "$porone" \
    >"$out/stdout" 2>"$out/stderr" || status=$?
  local lines
  lines=$(wc -l <"$out/stderr")
  if [[ $status -ne 1 || $lines -ne 1 ]] || ! grep -Eq "^porone: .*$reason" "$out/stderr" ||
     [[ -s $out/stdout ]]; then
    echo "FAIL ($name): status $status (1 expected), $lines line(s) on stderr (1 expected):"
    cat "$out/stderr" "$out/stdout"
    failures=$((failures + 1))
  else
    echo "ok ($name): $(cat "$out/stderr")"
  fi
}

expect_no_window "no display" "neither DISPLAY nor WAYLAND_DISPLAY is set"
# A display that nobody serves: a socket path that does not exist.
expect_no_window "a display that does not answer" "could not connect to display" \
  DISPLAY="unix:/nonexistent/porone-no-such-display:0"
# An address space too small for the window (ulimit -v of 3 GB), though a
# display would be there: one line, status 1, rather than a black window.
expect_no_window "too small an address space" "address space is limited to 3072 MB \(ulimit -v\)" \
  DISPLAY="unix:/nonexistent/porone-no-such-display:0" PORONE_ULIMIT_V=3145728
exit $((failures > 0))
