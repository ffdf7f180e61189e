#!/usr/bin/env bash
# The whole suite in an AddressSanitizer + UBSan build (LeakSanitizer on; the
# only suppressions, tests/lsan.supp, are process-wide library caches),
# failing on any report; then a short smoke run of every fuzz target
# (VELLUMARK_FUZZ_SMOKE_SECONDS each, 20 by default). About half an hour on
# two cores, most of it the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
step() { echo "sanitize: $1 ($(date -u +%H:%M:%S))"; }

step "sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMARK_ASAN=ON >/dev/null
cmake --build build-asan -j "$jobs"
step "sanitizer suite"
(
  cd build-asan
  export ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/../tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  ctest --output-on-failure -j "$jobs" --timeout 900
)

step "fuzz smoke run"
# Seeds from the full sample collection too when VELLUMARK_SHARED_TESTDATA
# names it (scripts name no path outside the tree).
scripts/fuzz.sh all "${VELLUMARK_FUZZ_SMOKE_SECONDS:-20}"
step "done"
