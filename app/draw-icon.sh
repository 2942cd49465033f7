#!/usr/bin/env bash
# Draws porone.png, the program's 32 x 32 icon in 256 colours: characters
# dropping into a funnel, and the one that passes coming out below.
# Needs ImageMagick (scripts/install-deps.sh --dev installs it).
set -euo pipefail
cd "$(dirname "$0")"
convert -size 32x32 xc:none \
  -fill '#2f6fb5' -stroke '#1d4a7c' -strokewidth 1 -draw 'roundrectangle 1,1 30,30 6,6' \
  -stroke none \
  -fill '#ffd23f' -draw 'rectangle 7,4 11,8' \
  -fill '#ff6b6b' -draw 'rectangle 14,3 18,7' \
  -fill '#ffffff' -draw 'rectangle 21,5 25,9' \
  -fill '#f4f7fb' -stroke '#c9d6e6' -strokewidth 1 \
  -draw 'polygon 5,11 27,11 18,19 18,23 14,25 14,19' \
  -stroke none -fill '#ffd23f' -draw 'rectangle 14,26 18,29' \
  PNG8:porone.png
