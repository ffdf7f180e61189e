#!/usr/bin/env bash
# Compares Vellumark's metafile player with LibreOffice, file by file:
#   scripts/compare-metafiles.sh [--max PIXELS] [SAMPLES [OUT]]
# SAMPLES defaults to $VELLUMARK_SHARED_TESTDATA (else tests/data/samples),
# OUT to build/metafile-comparison. LibreOffice (MPL) serves only as an
# independent reference run as a separate program; it and the Python modules
# the comparison uses are installed from Debian here, not by setup.sh, since
# neither the build nor the tests need them.
set -euo pipefail
cd "$(dirname "$0")/.."
max=800
if [[ "${1:-}" == "--max" ]]; then
  max=$2
  shift 2
fi
samples=${1:-${VELLUMARK_SHARED_TESTDATA:-tests/data/samples}}
out=${2:-build/metafile-comparison}

missing=()
command -v soffice >/dev/null || missing+=(libreoffice-draw-nogui)
/usr/bin/python3 -c 'import uno' 2>/dev/null || missing+=(python3-uno)
/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || missing+=(python3-numpy python3-pil)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}"
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

[[ -d build ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vellumark-metafile-render >/dev/null
exec /usr/bin/python3 scripts/compare_metafiles.py --render build/bin/vellumark-metafile-render --max "$max" \
  "$samples" "$out"
