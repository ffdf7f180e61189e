#!/usr/bin/env bash
# The whole suite in an AddressSanitizer + UBSan build (LeakSanitizer on; the
# only suppressions, tests/lsan.supp, are process-wide library caches),
# failing on any report; then a short smoke run of every fuzz target
# (VELLUMARK_FUZZ_SMOKE_SECONDS each, 5 by default; 0 leaves it out).
#
# The build is made for this pass only, in build-asan/: the product at -O1
# with line tables (-g1: reports name files and lines), the test files at
# -O0 with precompiled headers (VELLUMARK_QUICK_TEST_BUILD), and only the
# programs the suite runs. The sanitizers check the same in it as in any
# other build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
step() { echo "sanitize: $1 ($(date -u +%H:%M:%S))"; }

step "sanitizer build"
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMARK_ASAN=ON \
  -DVELLUMARK_QUICK_TEST_BUILD=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" >/dev/null
# What the suite runs: the test binary, the CLI, the library, the module and
# the Python package over it, the C host and the member reference check
# (not the other developer tools, the type library or the benchmarks).
cmake --build build-asan -j "$jobs" --target vellumark_tests vellumark-cli vellumark_shared vellumark_module \
  vellumark-python notify_hook_c vellumark-member-reference
step "sanitizer suite"
(
  cd build-asan
  export ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/../tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  ctest --output-on-failure -j "$jobs" --timeout 900
)

smoke=${VELLUMARK_FUZZ_SMOKE_SECONDS:-5}
if [ "$smoke" != 0 ]; then
  step "fuzz smoke run"
  # Seeds from the full sample collection too when VELLUMARK_SHARED_TESTDATA
  # names it (scripts name no path outside the tree).
  scripts/fuzz.sh all "$smoke"
fi
step "done"
