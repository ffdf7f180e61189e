#!/bin/sh
# Stock events: a left click fires MouseDown, MouseUp and Click in that order;
# right and middle buttons fire down and up only; moves report the buttons held;
# a disabled control fires nothing.
cli="$1"
# A disabled control gets no mouse input, as a disabled window.
out=$(printf '.events on\n.mouse down 5 6\n.mouse up 5 6\n.mouse rdown 7 8 4\n.mouse rup 7 8 4\n.mouse move 9 10 1\n.mouse dblclick 3 3\n.mouse up 3 3\nEnabled = False\n.mouse down 4 4\n.mouse up 4 4\n.mouse move 5 5\nEnabled = True\n.mouse down 2 2\n.mouse up 2 2\n.events off\n.mouse down 1 1\n' | "$cli" run --size 100x80 -)
expected='event MouseDown 1 0 5 6
event MouseUp 1 0 5 6
event Click
event MouseDown 2 1 7 8
event MouseUp 2 1 7 8
event MouseMove 1 0 9 10
event DblClick
event MouseUp 1 0 3 3
event MouseDown 1 0 2 2
event MouseUp 1 0 2 2
event Click'
if [ "$out" != "$expected" ]; then
  echo "FAIL: events"; echo "got:"; echo "$out"; echo "expected:"; echo "$expected"; exit 1
fi
