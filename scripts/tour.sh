#!/usr/bin/env bash
# The tour: builds Vellumark and runs examples/tour.vm, which loads a sample
# photo, edits it through the automation interface and writes snapshots of
# the painted view to out/tour/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
mkdir -p out/tour
cd examples
../build/bin/vellumark run --size 640x480 tour.vm
echo "tour: snapshots written to $(cd ../out/tour && pwd)"
