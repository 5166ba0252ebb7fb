#!/bin/sh
# Draws the program icon at the nine sizes of a Windows icon group and packs them into one .ico:
# make-icon.sh drawing.svg out.ico work-folder
set -eu
svg=$1 out=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
for size in 16 20 24 32 40 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/icon-$size.png" "$svg"
done
# The 256-pixel image stays PNG-compressed inside the icon, as Windows expects at that size.
icotool -c -o "$out.tmp" "$work"/icon-16.png "$work"/icon-20.png "$work"/icon-24.png \
  "$work"/icon-32.png "$work"/icon-40.png "$work"/icon-48.png "$work"/icon-64.png \
  "$work"/icon-128.png -r "$work"/icon-256.png
mv "$out.tmp" "$out"
