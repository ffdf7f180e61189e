#!/bin/sh
# `members` stays one signature per line; `members --long` adds indented
# documentation lines; `help NAME` documents one member.
cli="$1"
fail() { echo "FAIL: $1"; exit 1; }
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

"$cli" members >"$tmp/plain" || fail "members exit status"
grep -qx '109 method BlurGauss(short Horizontal, short Vertical) -> void' "$tmp/plain" || fail "members line"
grep -vqE '^-?[0-9]+ (method|property) [A-Za-z0-9]+\(([a-zA-Z_]+ [A-Za-z0-9]+(, )?)*\) -> [A-Za-z_]+$' "$tmp/plain" &&
  fail "a members line is not a signature"

"$cli" members --long >"$tmp/long" || fail "members --long exit status"
grep -v '^  ' "$tmp/long" | cmp -s - "$tmp/plain" || fail "members --long signatures differ from members"
grep -qx '  Argument Horizontal (short): radius in pixels, at least 2 (smaller values act as 2)' "$tmp/long" ||
  fail "members --long documentation"

"$cli" help blurgauss >"$tmp/help" 2>"$tmp/err" || fail "help exit status"
[ -s "$tmp/err" ] && fail "help wrote to standard error"
head -n 1 "$tmp/help" | grep -qx '109 method BlurGauss(short Horizontal, short Vertical) -> void' || fail "help signature"
grep -q '^  Blurs the image' "$tmp/help" || fail "help text"
grep -qx '  Argument Vertical (short): radius in pixels, at least 2 (smaller values act as 2)' "$tmp/help" ||
  fail "help argument"
grep -qx '  Result: none' "$tmp/help" || fail "help result"
"$cli" help TiffCompression | grep -qx '  TiffCompression values: 0 CompressionLZW, 1 CompressionCCITT3, 2 CompressionCCITT4, 3 CompressionRle, 4 CompressionNone' ||
  fail "help enumeration"

"$cli" help NoSuchMember >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] || fail "unknown member exit status"
[ -s "$tmp/out" ] && fail "unknown member wrote to standard output"
grep -qx 'vellumark: no member named NoSuchMember' "$tmp/err" || fail "unknown member message"
"$cli" help >/dev/null 2>&1
[ $? -eq 2 ] || fail "help without a name is a usage error"
exit 0
