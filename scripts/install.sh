#!/usr/bin/env bash
# Installs the Debian packages Kestrova needs to build, test and run, and only those missing.
set -euo pipefail

packages=(
  g++ binutils lld cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins
  libssl-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng libheif-dev libpng-dev libtiff-dev libwebp-dev libicu-dev
  libplist-dev
  libxxhash-dev
  libxcb1-dev libxcb-keysyms1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
