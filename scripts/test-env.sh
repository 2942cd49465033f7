#!/usr/bin/env bash
# Runs one test program the way every porone test runs: no display needed,
# and a HOME of its own that starts empty, so a test can prove nothing was
# written there.
set -euo pipefail
# Chromium refuses to start its sandbox as root; only the test environment
# (CI runs as root) turns it off. The program itself never does.
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/porone-home.XXXXXX")
runtime=$(mktemp -d "${TMPDIR:-/tmp}/porone-runtime.XXXXXX")
trap 'rm -rf "$home" "$runtime"' EXIT
export HOME="$home"
export PORONE_TEST_HOME="$home"
export XDG_RUNTIME_DIR="$runtime"
# The offscreen screen of a common desktop, 1280 x 1024 at 96 dpi, where the
# main window fits at its default place (Qt's own default is 800 x 800).
printf '{"screens":[{"name":"porone-test","x":0,"y":0,"width":1280,"height":1024,"logicalDpi":96,"dpr":1}]}\n' \
  >"$runtime/screen.json"
export QT_QPA_PLATFORM="offscreen:configfile=$runtime/screen.json"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME LC_ALL
# Mesa keeps the shaders it compiles under the home of the password
# database, whatever HOME says: a test that draws with OpenGL (the browser's
# view) would write into the developer's real home.
export MESA_SHADER_CACHE_DISABLE=true
export LANG=C.UTF-8
"$@"
