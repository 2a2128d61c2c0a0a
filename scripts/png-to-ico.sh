#!/bin/sh
# Wraps one square PNG picture into a Windows icon file (.ico) that holds it as its one image, as
# icons may since Windows Vista, so that the .exe carries the same picture as the Linux window.
#
#   scripts/png-to-ico.sh PICTURE.png SIZE OUT.ico
set -eu
png=$1 size=$2 out=$3
[ "$size" -ge 1 ] && [ "$size" -le 256 ] || { echo "png-to-ico: size $size is not 1..256" >&2; exit 2; }
bytes=$(wc -c < "$png")
byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
u16() { byte "$1"; byte $(($1 >> 8)); }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16)); }
{
  u16 0; u16 1; u16 1                             # reserved, type icon, one image
  byte $((size % 256)); byte $((size % 256))      # width, height (256 is written 0)
  byte 0; byte 0; u16 1; u16 32                   # no palette, planes, 32 bits per pixel
  u32 "$bytes"; u32 22                            # the picture's size and where it starts
  cat "$png"
} > "$out.tmp"
mv "$out.tmp" "$out"
