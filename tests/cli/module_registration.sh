#!/bin/sh
# The loadable module from the command line: `vellumark register` writes the
# classes into a private registry store, `run --progid` drives a control made
# through the module (a member call, a property, a refused argument, the click
# events in order), `unregister` removes the classes but keeps the categories,
# and creation then fails with the class-string HRESULT.
cli="$1"
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumark-registry-XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
export VELLUMARK_REGISTRY="$tmp/config/registry"

out=$("$cli" register) || fail "register: $out"
case $out in "registered /"*"/libvellumark_module.so in $VELLUMARK_REGISTRY") ;; *) fail "register said: $out" ;; esac
"$cli" register >/dev/null || fail "registering twice"
grep -qx '\[Vellumark.VellumarkCtrl.1\\CLSID\]' "$VELLUMARK_REGISTRY" || fail "no ProgID key"
grep -qx '"ThreadingModel"="Apartment"' "$VELLUMARK_REGISTRY" || fail "no threading model"
grep -qx '@="197009"' "$VELLUMARK_REGISTRY" || fail "no miscellaneous status"

script='.events on
NewImage 40, 30, 96, &HFF
GetWidth
.expect 40
Align = 7
Align
.mouse down 5 6
.mouse up 5 6
BlurGauss "wide", 2
.snapshot x.png'
out=$(printf '%s\n' "$script" | "$cli" run --progid Vellumark.VellumarkCtrl.1 --size 100x80 - 2>"$tmp/err")
status=$?
expected='40
7
event MouseDown 1 0 5 6
event MouseUp 1 0 5 6
event Click'
[ "$out" = "$expected" ] || fail "run --progid printed: $out"
[ $status -eq 1 ] || fail "run --progid exit $status (a refused statement must give 1)"
expected_err='error: 9: BlurGauss: Type mismatch in argument Horizontal (0x80020005)
error: 10: .snapshot: not available for a control made by ProgID (0x80004001)'
[ "$(cat "$tmp/err")" = "$expected_err" ] || fail "run --progid errors: $(cat "$tmp/err")"

"$cli" unregister >/dev/null || fail "unregister"
grep -v '^Vellumark Registry 1$' "$VELLUMARK_REGISTRY" | grep -q 'Vellumark' && fail "entries left after unregister: $(cat "$VELLUMARK_REGISTRY")"
[ "$(grep -c '^"409"=' "$VELLUMARK_REGISTRY")" -eq 2 ] || fail "the categories must stay"
err=$(echo GetWidth | "$cli" run --progid Vellumark.VellumarkCtrl.1 - 2>&1)
[ $? -eq 2 ] || fail "run --progid without registration must exit 2"
case $err in *"cannot create Vellumark.VellumarkCtrl.1: 0x800401F3"*) ;; *) fail "unregistered: $err" ;; esac

err=$("$cli" register "$tmp/missing.so" 2>&1) && fail "a missing module registered"
case $err in "vellumark: cannot load the module $tmp/missing.so"*) ;; *) fail "missing module: $err" ;; esac
"$cli" register a b 2>/dev/null; [ $? -eq 2 ] || fail "register with two modules is a usage error"
echo ok
