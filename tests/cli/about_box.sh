#!/bin/sh
# AboutBox and the property page in a headless window: one notify line with the About box's caption,
# the version line ending in ", Version 2.1" and its OK button; the script
# goes on as if it was closed, and the member answers nothing.
cli="$1"
out=$(printf 'aboutbox\nGetWidth\n' | "$cli" run -) || { echo "FAIL: AboutBox refused"; exit 1; }
expected='notify: About Vellumark Control: Vellumark Control, Version 2.1: An embeddable image control for Linux: OK
0'
if [ "$out" != "$expected" ]; then
  echo "FAIL: about box"; echo "got:"; echo "$out"; echo "expected:"; echo "$expected"; exit 1
fi
[ "$(printf '.dispid AboutBox\n' | "$cli" run -)" = "-552" ] || { echo "FAIL: AboutBox is not DISPID -552"; exit 1; }
# The property page likewise, with its one text.
out=$(printf '.propertypage\n' | "$cli" run -)
[ "$out" = "notify: General: All Properties of Vellumark Control show on the Appliction Properties Window!" ] ||
  { echo "FAIL: property page: $out"; exit 1; }
