#!/bin/sh
# A fresh clone passes its own quick start. The tree as a clone would have
# it (tracked files and files not ignored, so that work not yet committed
# counts) is copied to a temporary folder with no ../shared beside it; there
#   - no test, tour script or helper script names a path outside the tree;
#   - every carried sample has its licence row and its checksum;
#   - the tour and the CLI scripts run from the copy with the built CLI;
#   - the test binary passes (or skips, saying why) against the copy's
#     samples, with the full collection out of reach.
# Configuring and building inside the copy would add minutes to every run
# and test nothing these steps miss (the build reads no sample file);
# scripts/check-fresh-clone.sh does that whole round from a real `git clone`.
# In a sanitizer build the last two steps are left out: the suite of that
# build runs every CLI script and every test of the binary under the
# sanitizers already, and running them all again from the copy, one after
# another, checks only the paths and samples they read, which the plain
# build's run of this test does.
# Usage: fresh_clone.sh CLI TEST_BINARY [plain|sanitized]
cli="$1"
tests="$2"
build="${3:-plain}"
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  echo "SKIP: $root is not a git checkout"
  exit 77
fi
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
clone="$tmp/beside/clone"
mkdir -p "$clone"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

(cd "$root" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && cp -P --parents "$f" "$0"; done' "$clone")
[ -e "$tmp/beside/shared" ] && fail "a ../shared beside the copy"

cd "$clone" || exit 1
# Paths outside the tree: the full collection is reached only through the
# VELLUMARK_SHARED_TESTDATA setting, never by a path beside the checkout.
outside=$(grep -rnE '\.\./shared|/work/|\.\./\.\./\.\.' tests examples scripts bench tools src hosts |
  grep -v '^tests/setup/')
[ -n "$outside" ] && fail "paths outside the tree:
$outside"

# Quoted sample paths of the scripts resolve inside the copy.
for script in examples/*.vm tests/cli/*.vm tests/cli/*.sh; do
  dir=$(dirname "$script")
  for p in $(grep -oE '"[^"$]*data/samples/[^"]*"' "$script" | tr -d '"' | sort -u); do
    [ -f "$dir/$p" ] || fail "$script: $p is not in the tree"
  done
done

# Licence rows and checksums of the carried samples.
samples=tests/data/samples
(cd "$samples" && find . -type f ! -name README.md ! -name SHA256SUMS | sed 's#^\./##' | sort) > "$tmp/files"
while read -r f; do
  grep -qF "| \`$f\` |" "$samples/README.md" || fail "$samples/$f has no licence row in $samples/README.md"
  grep -qE "^[0-9a-f]{64}  $f\$" "$samples/SHA256SUMS" || fail "$samples/$f has no line in $samples/SHA256SUMS"
done < "$tmp/files"
(cd "$samples" && sha256sum --quiet -c SHA256SUMS) || fail "checksums of $samples differ"

# The tour (its .expect lines check the photo's size and camera).
mkdir -p out/tour/effects
(cd examples && "$cli" run --size 640x480 tour.vm >/dev/null && "$cli" run contact_sheet.vm >/dev/null) ||
  fail "the tour does not run from the copy"
[ -s out/tour/01-loaded.png ] || fail "the tour wrote no snapshot"

# The CLI scripts, as ctest runs them, from the copy.
[ "$build" = sanitized ] && exit $status
for script in tests/cli/*.vm; do
  (cd tests/cli && "$cli" run "$(basename "$script")" >/dev/null 2>&1) || fail "$script fails in the copy"
done
for script in tests/cli/*.sh; do
  (cd tests/cli && sh "$(basename "$script")" "$cli" >/dev/null 2>&1) || fail "$script fails in the copy"
done

# The test binary against the copy's samples, without the collection.
VELLUMARK_TESTDATA="$clone/$samples" VELLUMARK_SHARED_TESTDATA="$tmp/beside/shared" \
  "$tests" --gtest_brief=1 > "$tmp/gtest.log" 2>&1 || {
  cat "$tmp/gtest.log" >&2
  fail "the tests fail without the full sample collection"
}
exit $status
