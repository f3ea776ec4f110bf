#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: only
# missing packages are installed, and nothing at all when every one is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # a peer the glyph benchmark measures against (benchmarks only)
  libass-dev
  # libraries the system calls
  libfreetype-dev libpng-dev libjpeg-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # outside tools the tests check our output with
  ffmpeg imagemagick python3 python3-fonttools python3-pil python3-cryptography
  binutils-mingw-w64-x86-64 fonts-dejavu-core fonts-dejavu-extra fontconfig
  genisoimage libdvdread-dev libdvdnav-dev openssl file
  # readers and peers of the DVD and audio output
  mpg123 madplay twolame lsdvd dvdauthor udftools xorriso p7zip-full
  # the MP3 decoder behind the completion sound's decoder stand-in
  libmpg123-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (sudo apt-get install ${missing[*]}) and run again." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
