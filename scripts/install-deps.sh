#!/usr/bin/env bash
# Installs what porone needs to build, run and test, and only what is missing.
# Usage: scripts/install-deps.sh [--dev]   (--dev adds the screenshot and fuzzing tools)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  fonts-noto-cjk
  unicode-data bzip2
  man-db groff-base
)
# Qt's own texts in Japanese (qtbase_ja.qm), which the window loads.
packages+=(qt6-translations-l10n)
# The desktop test (a real X server, a window manager, input and the
# clipboard) and the checks of the menu entry and of the package.
packages+=(xvfb xauth openbox x11-utils xdotool xclip desktop-file-utils lintian)
# A dump of the screen (xwd), where the window test looks at the banner's pixels.
packages+=(x11-apps)
# The window tests' clipboard owner that never answers (an X client of its own).
packages+=(libxcb1-dev)
# The school grades of the 教育漢字, read from KANJIDIC at build time.
packages+=(kanjidic)
# GNU parallel runs the many-files example of the documentation.
packages+=(parallel)
# A one-node Slurm cluster of a test's own runs the job-array example.
packages+=(slurmctld slurmd slurm-client munge)
# The banner's silence is measured on a sound server's null sink.
packages+=(pulseaudio pulseaudio-utils)
# The session test's small web server.
packages+=(python3)
if [[ "${1:-}" == "--dev" ]]; then
  packages+=(xvfb xauth imagemagick x11-utils xdotool clang libclang-rt-14-dev libfuzzer-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
