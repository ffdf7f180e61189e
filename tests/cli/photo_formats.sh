#!/bin/sh
# The photo extensions through the CLI: AutoOrient and ColorManaged read
# False on a new control and take True; SaveAsWebp and SaveAsAvif write
# files that load back.
cli="$1"
photo="$(cd .. && pwd)/data/photos/colours.png"
[ -f "$photo" ] || { echo "no sample photo at $photo" >&2; exit 1; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cat > "$dir/script.vm" <<VM
AutoOrient
.expect False
ColorManaged
.expect False
AutoOrient = True
ColorManaged = True
AutoOrient
.expect True
ColorManaged
.expect True
LoadImage "$photo"
JpgQuality = 80
SaveAsWebp "$dir/out"
.expect True
SaveAsAvif "$dir/out"
.expect True
LoadImage "$dir/out.webp"
GetWidth
.expect 64
LoadImage "$dir/out.avif"
GetHeight
.expect 48
VM
"$cli" run "$dir/script.vm"
