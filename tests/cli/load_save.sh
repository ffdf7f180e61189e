#!/bin/sh
# Loading a sample photo, saving it in every raster format, loading each
# saved file back, converting and exporting, all through the CLI.
cli="$1"
data="$(cd .. && pwd)/data/samples"
[ -d "$data" ] || { echo "no sample files at $data" >&2; exit 1; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cat > "$dir/script.vm" <<VM
LoadImage "$data/png/pillow/hopper.png"
GetWidth
.expect 128
SaveAsBmp "$dir/out"
.expect True
SaveAsGif "$dir/out"
.expect True
SaveAsJpg "$dir/out"
.expect True
SaveAsPng "$dir/out"
.expect True
SaveAsTif "$dir/out"
.expect True
LoadImage "$dir/out.bmp"
GetWidth
.expect 128
LoadImage "$dir/out.gif"
GetHeight
.expect 128
LoadImage "$dir/out.jpg"
GetWidth
.expect 128
LoadImage "$dir/out.png"
GetWidth
.expect 128
LoadImage "$dir/out.tiff"
GetWidth
.expect 128
ConvertToPng "$data/jpeg/libgdiplus/test.jpg", "$dir/converted"
.expect True
CheckValidFormat "$dir/converted.png"
.expect True
GetFrameCount "$data/tiff/pillow/multipage.tiff"
.expect 3
ExportFrame "$data/tiff/pillow/multipage.tiff", "$dir/page", "bmp", 3
.expect True
LoadFrame "$data/tiff/pillow/multipage.tiff", 2
GetCurrentPageNumber
.expect 2
NextPage
GetCurrentPageNumber
.expect 3
LoadImage "$dir/missing.png"
GetWidth
.expect 0
VM
"$cli" run --size 320x240 "$dir/script.vm" || { echo "FAIL: load_save script"; exit 1; }
for f in out.bmp out.gif out.jpg out.png out.tiff converted.png page.bmp; do
  [ -s "$dir/$f" ] || { echo "FAIL: $f not written"; exit 1; }
done
if ls "$dir" | grep -q TempBmp; then echo "FAIL: temporary file left behind"; exit 1; fi
exit 0
