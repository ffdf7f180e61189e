#!/bin/sh
# Database fields in scripts: .field over a SQLite cell, @NAME as the
# argument; what SaveImageToDb appended is in the file when the run ends,
# and the temporary file of LoadImageFromDb goes to $TMPDIR and away again.
cli="$1"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir "$dir/tmp"
sqlite3 "$dir/db" "CREATE TABLE pics(id INTEGER PRIMARY KEY, img BLOB); INSERT INTO pics VALUES (7, NULL);" || exit 1
cat > "$dir/save.vm" <<VM
NewImage 12, 9, 96, &H00FF00
SaveAsBmp "$dir/green"
.field cell sqlite $dir/db pics img 7
SaveImageToDb "$dir/green.bmp", @cell
.expect True
SaveImageToDb "$dir/green.bmp", @nosuch
VM
TMPDIR="$dir/tmp" "$cli" run "$dir/save.vm" > "$dir/out" 2> "$dir/err"
[ $? -eq 1 ] || fail "a missing object fails the run"
grep -q "^error: 6: SaveImageToDb: no object named @nosuch" "$dir/err" || fail "missing object: $(cat "$dir/err")"
[ "$(sqlite3 "$dir/db" "SELECT length(img) FROM pics WHERE id = 7")" = "$(wc -c < "$dir/green.bmp" | tr -d ' ')" ] ||
  fail "cell holds the file"
cat > "$dir/load.vm" <<VM
.field cell sqlite $dir/db pics img 7
LoadImageFromDb @cell
GetWidth
.expect 12
GetHeight
.expect 9
.field bad sqlite $dir/db pics img 8
VM
TMPDIR="$dir/tmp" "$cli" run "$dir/load.vm" > "$dir/out" 2> "$dir/err"
[ $? -eq 1 ] || fail "a missing row fails the directive"
grep -q "^error: 7: .field: no row 8" "$dir/err" || fail "missing row: $(cat "$dir/err")"
grep -q "expect failed" "$dir/err" && fail "load: $(cat "$dir/err")"
[ -z "$(ls -A "$dir/tmp")" ] || fail "temporary folder not empty: $(ls -A "$dir/tmp")"
echo "db_field: ok"
