#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the sanitizer
# pass (scripts/sanitize.sh: the suite again under ASan + UBSan, and a short
# run of every fuzz target) follows a green suite. VELLUMARK_TEST_SANITIZE=0
# leaves that pass out.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=${VELLUMARK_TEST_SANITIZE:-1}
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
[ "$sanitize" = 0 ] || exec scripts/sanitize.sh
