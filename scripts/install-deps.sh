#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, only when missing.
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config ccache
  libssl-dev openssl libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev libopenjp2-7-dev
  librlottie-dev libpcsclite-dev libfontconfig-dev fonts-dejavu-core
  libcairo2-dev libpango1.0-dev libzxing-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  python3 python3-cryptography
  clang-14 libclang-rt-14-dev
  libtesseract-dev tesseract-ocr-eng
  libfreetype-dev fonts-ocr-b
  libdlib-dev libdlib-data
  # dlib's pkg-config and CMake files name these libraries by path; nothing installed without
  # recommends provides them otherwise.
  libblas-dev liblapack-dev libsqlite3-dev zlib1g-dev
)

# `--bench`: also what the benchmarks measure against (not needed to build or test).
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(libopencv-imgproc-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
