#!/bin/sh
# The benchmark driver: one "ms <float>" line per run for every verb the peer
# harness uses, a saved file where the verb encodes, and a non-zero exit for an
# unknown verb or an option it cannot honour.
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A 64 x 48 binary PPM of a gradient.
{ printf 'P6\n64 48\n255\n'; i=0; while [ $i -lt 3072 ]; do printf '\%03o\%03o\%03o' $((i % 64 * 4)) $((i / 64 * 5)) 128; i=$((i + 1)); done; } > "$dir/in.ppm"
fail=0
while read -r verb; do
  out=$("$cli" bench $verb --input "$dir/in.ppm" --runs 2) || { echo "FAIL: $verb exited $?"; fail=1; continue; }
  n=$(printf '%s\n' "$out" | grep -c '^ms [0-9.e+-]*$')
  [ "$n" = 2 ] || { echo "FAIL: $verb printed: $out"; fail=1; }
done <<'VERBS'
invert
invert --in-place
lut --table posterize4
lut --table solarize128
lut --table gamma2 --in-place
lut --table brcon
grayscale
auto-contrast
hue-saturation --hue 60 --saturation 1.3
blur-gauss --radius 2
blur-box --size 5
blur-motion --length 15
median --size 3
sharpen --value 1
edge-detect --value 1
emboss --angle 45
oil-paint --radius 3
resize --width 32 --height 24
rotate --angle 90
rotate --angle 30
crop --left 4 --top 4 --width 20 --height 10
paint --window 320x240
repaint --window 320x240
undo-push
encode-jpeg --quality 90 --subsampling 420
encode-jpeg --quality 100 --subsampling 444
encode-png
encode-png --level 1
encode-tiff-lzw
encode-gif
encode-gif --palette-input
VERBS
"$cli" bench encode-png --input "$dir/in.ppm" --runs 1 --output "$dir/saved.png" >/dev/null
[ -s "$dir/saved.png" ] || { echo "FAIL: encode-png wrote no file"; fail=1; }
"$cli" bench decode --input "$dir/saved.png" --runs 1 | grep -q '^ms ' || { echo "FAIL: decode"; fail=1; }
if "$cli" bench no-such-verb --input "$dir/in.ppm" --runs 1 2>/dev/null; then echo "FAIL: unknown verb accepted"; fail=1; fi
for unsupported in "encode-png --level 12" "encode-jpeg --subsampling 411"; do
  "$cli" bench $unsupported --input "$dir/in.ppm" --runs 1 2>/dev/null
  status=$?
  [ "$status" = 3 ] || { echo "FAIL: $unsupported exited $status, not 3"; fail=1; }
done
[ -z "$(ls "$dir" | grep -v '^in.ppm$\|^saved.png$')" ] || { echo "FAIL: stray files: $(ls "$dir")"; fail=1; }
exit $fail
