#!/bin/sh
# Draws the program icon at the nine sizes of a Windows icon group and packs them into one .ico,
# from the first drawing that exists:  make-icon.sh out.ico work-folder drawing.svg...
set -eu
out=$1 work=$2
shift 2
svg=
for candidate in "$@"; do
  if [ -f "$candidate" ]; then svg=$candidate; break; fi
done
[ -n "$svg" ] || { echo "make-icon.sh: no drawing among $*" >&2; exit 1; }
echo "icon drawn from $svg"
rm -rf "$work" && mkdir -p "$work"
for size in 16 20 24 32 40 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/icon-$size.png" "$svg"
done
# The 256-pixel image stays PNG-compressed inside the icon, as Windows expects at that size.
icotool -c -o "$out.tmp" "$work"/icon-16.png "$work"/icon-20.png "$work"/icon-24.png \
  "$work"/icon-32.png "$work"/icon-40.png "$work"/icon-48.png "$work"/icon-64.png \
  "$work"/icon-128.png -r "$work"/icon-256.png
mv "$out.tmp" "$out"
