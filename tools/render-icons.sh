#!/usr/bin/env bash
# Renders the icon's PNG sizes from data/icons/quorlan.svg into data/icons/<size>/quorlan.png.
# The PNGs are kept in the tree, so that building needs no SVG renderer; run this after
# changing the SVG, and look at the results.
#   tools/render-icons.sh
# Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "render-icons.sh: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
    exit 1
fi
for size in 16 24 32 48 64 128 256; do
    mkdir -p "data/icons/$size"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "data/icons/$size/quorlan.png" data/icons/quorlan.svg
    echo "data/icons/$size/quorlan.png"
done
