#!/usr/bin/env bash
# The whole quick start in a real clone: clones this checkout's HEAD into a
# temporary folder (with no sample collection beside it), runs the tour and all tests
# there, and removes the clone. Takes a full build; ctest's setup.fresh_clone
# runs the quick form of the same check with every test run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
git clone -q "$root" "$tmp/beside/clone"
cd "$tmp/beside/clone"
scripts/tour.sh
scripts/test.sh
echo "check-fresh-clone: the tour and the tests pass in a clone without the sample collection"
