#!/usr/bin/env bash
# Runs the libFuzzer targets: scripts/fuzz.sh TARGET|all SECONDS
#
# TARGET is one of bmp gif jpeg png tiff exif heif wmf emf cli_parser dispatch.
# Builds build-fuzz/ with clang (-DVELLUMARK_FUZZ=ON) when needed, seeds
# each target's corpus from the repository's sample files and test fixtures
# (and from the full sample collection named by VELLUMARK_SHARED_TESTDATA,
# when that is set), and runs the targets one
# process each, at most as many at a time as this process may use cores
# (nproc: taskset and cgroup limits count). A crash, leak, timeout or
# out-of-memory input is kept under tests/fuzz/regressions/TARGET/, where
# the unit tests replay it; the run then fails. Each target's executions
# and executions per second are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

targets_all=(bmp gif jpeg png tiff exif heif wmf emf cli_parser dispatch)
[ $# -eq 2 ] || { echo "usage: $0 TARGET|all SECONDS" >&2; exit 2; }
if [ "$1" = all ]; then targets=("${targets_all[@]}"); else targets=("$1"); fi
seconds=$2

scripts/setup.sh
if [ ! -f build-fuzz/build.ninja ]; then
  # Optimised as usual, with line tables only: reports still name files and
  # lines, and the build takes a good part less time.
  flags="-O2 -gline-tables-only -DNDEBUG"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
    -DVELLUMARK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fi
cores=$(nproc 2>/dev/null || echo 1)
# The font libraries keep process-wide caches that LeakSanitizer would
# report; tests/lsan-fuzz.supp names them (and why Cairo is among them here).
export LSAN_OPTIONS="suppressions=$root/tests/lsan-fuzz.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The shadow of a large block is cleared by writing it rather than by mapping
# fresh pages (64 KiB by default, i.e. blocks from 512 KiB): decoders
# allocate and free frames and coefficient buffers of that size in every
# execution, and the page faults of remapped shadow cost more than clearing
# it. What ASan checks is unchanged.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}clear_shadow_mmap_threshold=16777216"
cmake --build build-fuzz -j "$cores" >/dev/null

# Sample folders (under tests/data/samples/ and $VELLUMARK_SHARED_TESTDATA) that
# seed each target.
seed_dirs() {
  case $1 in
    bmp) echo bmp ;;
    gif) echo gif ;;
    jpeg) echo jpeg exif ;;
    png) echo png ;;
    tiff | exif) echo tiff ;;
    wmf) echo wmf ;;
    emf) echo emf ;;
    *) ;;
  esac
}

seed() {
  local target=$1 corpus=$2
  mkdir -p "$corpus"
  for dir in $(seed_dirs "$target"); do
    for base in "$root/tests/data/samples" "${VELLUMARK_SHARED_TESTDATA:-}"; do
      [ -n "$base" ] || continue
      [ -d "$base/$dir" ] || continue
      find "$base/$dir" -type f -size -256k ! -name '*.md' ! -name 'SHA256SUMS' -exec cp -n {} "$corpus/" \; 2>/dev/null || true
    done
  done
  case $target in
    cli_parser) cp -n "$root"/tests/cli/*.vm "$root"/examples/*.vm "$corpus/" 2>/dev/null || true ;;
    dispatch) printf '\x01\x01\x01\x05\x00' >"$corpus/seed1"; printf '\x05\x04\x24hello' >"$corpus/seed2" ;;
    heif) cp -n "$root"/tests/data/photos/*.heic "$corpus/" 2>/dev/null || true ;;
  esac
  local regressions="$root/tests/fuzz/regressions/$target"
  [ -d "$regressions" ] && cp -n "$regressions"/* "$corpus/" 2>/dev/null || true
  return 0
}

run_one() {
  local target=$1 corpus="$root/build-fuzz/corpus/$1" log="$root/build-fuzz/logs/$1.log"
  local artifacts="$root/build-fuzz/artifacts/$1/"
  rm -rf "$artifacts"  # failures of this run only (the kept ones are under tests/)
  mkdir -p "$(dirname "$log")" "$artifacts"
  seed "$target" "$corpus"
  local dict=()
  [ -f "$root/fuzz/dict/$target.dict" ] && dict=(-dict="$root/fuzz/dict/$target.dict")
  local status=0
  # -reload=0: each corpus has this one process (libFuzzer would otherwise
  # list and hash the folder again every second for units of others).
  "$root/build-fuzz/fuzz/fuzz_$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len=262144 \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -reload=0 -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="$artifacts" >"$log" 2>&1 || status=$?
  # A leak is kept only when the input replayed alone, fully unwound, still
  # leaks (the fast unwinder's short stacks can hide a library cache).
  local leak
  for leak in "$artifacts"leak-*; do
    [ -f "$leak" ] || continue
    if ASAN_OPTIONS=fast_unwind_on_malloc=0 "$root/build-fuzz/fuzz/fuzz_$target" "$leak" >>"$log" 2>&1; then
      echo "fuzz: $target: $(basename "$leak") does not leak when replayed alone with full stacks (a library cache); dropped" >&2
      rm -f "$leak"
    fi
  done
  local found
  found=$(find "$artifacts" -type f | head -n 20)
  [ -z "$found" ] && grep -q 'LeakSanitizer' "$log" && status=0  # only dropped leaks
  if [ -n "$found" ]; then
    mkdir -p "$root/tests/fuzz/regressions/$target"
    cp $found "$root/tests/fuzz/regressions/$target/"
    echo "fuzz: $target found $(echo "$found" | wc -l) failing input(s), kept in tests/fuzz/regressions/$target/" >&2
    status=1
  fi
  return $status
}

pids=()
names=()
failed=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || failed=1; done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed=1; done

printf '%-12s %14s %12s %10s\n' target executions exec/s corpus
for t in "${targets[@]}"; do
  log="build-fuzz/logs/$t.log"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  size=$(find "build-fuzz/corpus/$t" -type f | wc -l)
  printf '%-12s %14s %12s %10s\n' "$t" "$execs" "$rate" "$size"
done
exit $failed
