#!/bin/sh
# Errors are reported with line, member and HRESULT, the run goes on and the
# exit status is 1.
cli="$1"
out=$(printf 'NoSuch 1\nGetPixelColor "x", 1\nTextSize = 70000\nAlign\n.expect 5\nJpgQuality\n' | "$cli" run - 2>&1)
status=$?
fail() { echo "FAIL: $1"; echo "$out"; exit 1; }
[ $status -eq 1 ] || fail "exit status $status"
echo "$out" | grep -qx 'error: 1: NoSuch: Unknown name (0x80020006)' || fail "unknown name"
echo "$out" | grep -q '^error: 2: GetPixelColor: Type mismatch.*(0x80020005)$' || fail "type mismatch"
echo "$out" | grep -q '^error: 3: TextSize: Out of present range.*(0x8002000A)$' || fail "overflow"
echo "$out" | grep -q "expect failed: 5: expected '5', got '4'" || fail "expect"
echo "$out" | grep -qx '100' || fail "run goes on after errors"
"$cli" members | grep -qx '163 method Invert() -> void' || fail "members"
exit 0
