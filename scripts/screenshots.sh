#!/usr/bin/env bash
# Builds Kestrova and saves PNGs of the real window, drawn by the X11 platform under Xvfb,
# into screenshots/ so that what a person sees can be checked.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh

cmake -S . -B build/screenshots -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/screenshots -j "$(nproc)" --target kestrova_screenshots

mkdir -p screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" \
  build/screenshots/tests/kestrova_screenshots screenshots
