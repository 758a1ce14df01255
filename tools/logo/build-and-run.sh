#!/bin/sh
# Rebuilds the logo images from make_logos.cpp. Run from the repository root.
set -e
out=$(mktemp -d)
g++ -std=c++20 -fPIC tools/logo/make_logos.cpp -o "$out/make_logos" \
  $(pkg-config --cflags --libs Qt6Gui)
"$out/make_logos"
rm -rf "$out"
