#!/bin/sh
# The installed Python package finds the installed library by itself (no
# LD_LIBRARY_PATH), from a moved prefix, under both interpreters, and the
# installed program's `vellumark batch` finds the installed package.
#   python_install.sh BUILD_DIR PYTHON_DIR [plain|sanitized]
set -eu
build=$1
pydir=$2
if [ "${3:-plain}" = sanitized ]; then
  echo "skipped: a sanitizer build's library cannot be loaded by a plain interpreter"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumark-python-XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
cmake --install "$build" --prefix "$tmp/staged" >/dev/null
mv "$tmp/staged" "$tmp/prefix"
[ -f "$tmp/prefix/$pydir/vellumark/__init__.py" ] || { echo "FAIL: no package in $pydir" >&2; exit 1; }
for python in /usr/bin/python3 python3; do
  env -u LD_LIBRARY_PATH -u VELLUMARK_LIBRARY PYTHONPATH="$tmp/prefix/$pydir" "$python" -c '
import sys, vellumark
assert vellumark.library_path().startswith(sys.argv[1]), vellumark.library_path()
c = vellumark.Control(32, 32)
c.NewImage(8, 6, 96, 255)
assert c.GetWidth() == 8
print(sys.executable, "uses", vellumark.library_path())
' "$tmp/prefix/" || { echo "FAIL: $python cannot use the installed package" >&2; exit 1; }
done
# The installed program's `batch` finds the installed package by itself.
PYTHONPATH="$tmp/prefix/$pydir" /usr/bin/python3 -c '
import sys, vellumark
c = vellumark.Control(16, 16)
c.NewImage(4, 3, 96, 255)
c.SaveAsPng(sys.argv[1])' "$tmp/in"
printf 'Rotate90\nSaveAsBmp "{out}"\n' >"$tmp/s.vm"
# An interpreter wrapper records the package folder the program hands on.
printf '#!/bin/sh\necho "$PYTHONPATH" >"%s/handed"\nexec /usr/bin/python3 "$@"\n' "$tmp" >"$tmp/python"
chmod +x "$tmp/python"
last=$(env -u PYTHONPATH -u LD_LIBRARY_PATH VELLUMARK_PYTHON="$tmp/python" "$tmp/prefix/bin/vellumark" batch "$tmp/s.vm" \
  "$tmp/in.png" --out "$tmp/out" | tail -n 1)
[ "$last" = "1 done, 0 failed" ] && [ -f "$tmp/out/in.bmp" ] || { echo "FAIL: installed vellumark batch: $last" >&2; exit 1; }
[ "$(cat "$tmp/handed")" = "$tmp/prefix/$pydir" ] ||
  { echo "FAIL: the installed program used $(cat "$tmp/handed"), not the installed package" >&2; exit 1; }
