#!/usr/bin/env bash
# Renders the committed icon files from packaging/tavrel.svg (needs rsvg-convert
# from librsvg2-bin and ImageMagick). Building never runs this: the PNGs and the
# .ico are committed, so only a changed drawing needs it.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for s in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$s" -h "$s" tavrel.svg -o "$tmp/$s.png"
done
# 64 px keeps the plain name: the Linux window embeds that file as its icon.
cp "$tmp/64.png" tavrel.png
for s in 48 128 256; do cp "$tmp/$s.png" "tavrel-$s.png"; done
# The .ico stores the 256 px image as PNG (Vista and later read that) and the
# small ones as bitmaps, which keeps it small.
/usr/bin/convert "$tmp"/{16,24,32,48,64,256}.png tavrel.ico
