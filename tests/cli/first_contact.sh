#!/bin/sh
# What a new user meets first: help and version flags, the warning line of a
# load that fails, a script saved with a byte-order mark, and a bad .size.
cli="$1"
fail() { echo "FAIL: $1"; [ -n "$out" ] && echo "$out"; exit 1; }
for args in "--help" "-h" "--version" "run --help" "view --help"; do
  # shellcheck disable=SC2086
  out=$("$cli" $args 2>&1) || fail "vellumark $args exits $?"
  [ -n "$out" ] || fail "vellumark $args prints nothing"
done
"$cli" --version | grep -qE '^vellumark [0-9]+\.[0-9]+' || fail "version line"
"$cli" run --help | grep -q '^usage: vellumark run' || fail "run usage"
"$cli" view --help | grep -q '^usage: vellumark view' || fail "view usage"
"$cli" >/dev/null 2>&1
[ $? -eq 2 ] || fail "no command still exits 2"

# A failed load warns on standard error; status and standard output unchanged.
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
printf 'text\n' > "$dir/text.jpg"
err=$(printf 'LoadImage "%s/missing.png"\nLoadImage "%s/text.jpg"\nGetWidth\n' "$dir" "$dir" | "$cli" run - 2>&1 >"$dir/out")
status=$?
out="$err"
[ $status -eq 0 ] || fail "a failed load changed the exit status to $status"
[ "$(cat "$dir/out")" = "0" ] || fail "standard output changed"
echo "$err" | grep -qx 'warning: 1: LoadImage: file not found' || fail "missing file warning"
echo "$err" | grep -qx 'warning: 2: LoadImage: not a known image format' || fail "not an image warning"
[ "$(echo "$err" | wc -l)" -eq 2 ] || fail "lines beyond the two warnings"

# A byte-order mark before the first statement.
out=$(printf '\357\273\277GetWidth\n.expect 0\n' | "$cli" run - 2>&1) || fail "BOM script fails"

# .size with a non-positive size is an error of that line.
out=$(printf '.size 0 10\n.size 10 -4\nGetWidth\n' | "$cli" run - 2>&1)
[ $? -eq 1 ] || fail ".size 0 did not fail the run"
echo "$out" | grep -qx 'error: 1: .size: the size must be positive (0x80070057)' || fail ".size 0 10"
echo "$out" | grep -qx 'error: 2: .size: the size must be positive (0x80070057)' || fail ".size 10 -4"
exit 0
