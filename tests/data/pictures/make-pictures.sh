#!/bin/sh
# Makes the pack tests' pictures with ImageMagick: a drawn logo (a blue
# gradient, a red band at the left edge, a green one at the right, a yellow
# disc in the middle) in each format the packs read, at the screen's size
# (screen.*) and at a wide 240x90 (logo.*), and a TIFF that they do not read.
#   tests/data/pictures/make-pictures.sh   (run in this folder)
set -eu
cd "$(dirname "$0")"
IM=${IM:-convert}
draw() { # WIDTH HEIGHT OUT [options...]
  w=$1 h=$2 out=$3
  shift 3
  band=$((w / 8))
  "$IM" -size "${w}x${h}" gradient:'#103060'-'#4090d0' \
    -fill '#e02020' -draw "rectangle 0,0 $((band - 1)),$((h - 1))" \
    -fill '#20c040' -draw "rectangle $((w - band)),0 $((w - 1)),$((h - 1))" \
    -fill '#ffd000' -draw "circle $((w / 2)),$((h / 2)) $((w / 2)),$((h / 2 - h / 4))" \
    -depth 8 "$@" "$out"
}
for size in "320 200 screen" "240 90 logo"; do
  set -- $size
  draw "$1" "$2" "$3.png" -strip
  draw "$1" "$2" "$3.jpg" -quality 90 -strip
  draw "$1" "$2" "$3.webp" -quality 90
  draw "$1" "$2" "$3.tga" -compress RLE
  draw "$1" "$2" "BMP3:$3.bmp" -type Palette -colors 64
  # Two frames: the first as drawn, the second all magenta; a GIF's first
  # frame is the one read.
  draw "$1" "$2" "$3-frame1.gif" -colors 64
  "$IM" -size "$1x$2" xc:'#ff00ff' "$3-frame2.gif"
  "$IM" -delay 50 "$3-frame1.gif" "$3-frame2.gif" -loop 0 "$3.gif"
  rm -f "$3-frame1.gif" "$3-frame2.gif"
done
draw 90 240 tall.png -strip
"$IM" -size 8x8 xc:'#808080' -compress None other.tif
