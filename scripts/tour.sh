#!/usr/bin/env bash
# The tour: builds Vellumark and runs examples/tour.vm, which loads a sample
# photo, edits it through the automation interface and writes snapshots of
# the painted view to out/tour/; then examples/contact_sheet.vm, which
# snapshots the sample photo under each neighbourhood, distortion, tile and
# overlay effect, laid out as out/tour/contact-sheet.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
mkdir -p out/tour
cd examples
../build/bin/vellumark run --size 640x480 tour.vm
rm -rf ../out/tour/effects && mkdir -p ../out/tour/effects
../build/bin/vellumark run contact_sheet.vm
montage -font DejaVu-Sans -pointsize 11 -label '%t' ../out/tour/effects/*.png -tile 5x -geometry +6+6 \
  ../out/tour/contact-sheet.png
echo "tour: snapshots written to $(cd ../out/tour && pwd)"
