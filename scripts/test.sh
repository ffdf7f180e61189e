#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. With
# VELLUMARK_TEST_SANITIZE other than 0, the sanitizer pass
# (scripts/sanitize.sh) follows a green suite.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=${VELLUMARK_TEST_SANITIZE:-0}
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
[ "$sanitize" = 0 ] || exec scripts/sanitize.sh
