#!/bin/sh
# Renders the PNG sizes of the program's icon from its SVG (needs rsvg-convert, Debian
# package librsvg2-bin). Run after changing the SVG and commit the result.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" sonorvale-student.svg -o "hicolor/${size}x${size}/apps/sonorvale-student.png"
done
