#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Kestrova.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target kestrova
exec build/release/src/kestrova
