#!/usr/bin/env bash
# Draws the application icon (a rounded tile with five sound-level bars) and writes
# 32x32.png, 128x128.png and icon.ico (16, 24, 32, 48, 64, 128 and 256 pixels) beside
# this script. Needs ImageMagick. The results are committed; run it only to redraw.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=1024
convert -size ${size}x${size} -define gradient:angle=135 gradient:'#5b5bf0-#17b3c9' "$work/fill.png"
convert -size ${size}x${size} xc:none -fill white -draw "roundrectangle 40,40 984,984 220,220" "$work/mask.png"
convert "$work/fill.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$work/tile.png"
# Five bars centred on the tile, heights like a level meter.
bars=""
x=232
for h in 260 470 640 420 220; do
  top=$(( (size - h) / 2 )); bottom=$(( top + h ))
  bars+="roundrectangle $x,$top $(( x + 88 )),$bottom 44,44 "
  x=$(( x + 120 ))
done
convert "$work/tile.png" -fill white -draw "$bars" "$work/icon.png"
for px in 16 24 32 48 64 128 256; do
  convert "$work/icon.png" -filter Lanczos -resize ${px}x${px} -depth 8 -define png:color-type=6 "$work/icon-$px.png"
done
cp "$work/icon-32.png" 32x32.png
cp "$work/icon-128.png" 128x128.png
convert "$work"/icon-{16,24,32,48,64,128,256}.png icon.ico
