#!/usr/bin/env bash
# Installs the Debian packages a step needs when they are missing: as root directly, through
# sudo otherwise; when neither works, prints the apt-get line to run and fails.
# Usage: scripts/ensure-packages.sh build|test|bench
set -euo pipefail

# Qt 6 for the window and the job, PCRE2 for ffmpeg's output, ffmpeg to encode, a Japanese
# gothic font for titles in Japanese, DejaVu faces for the tile captions, Little CMS and libwebp
# for photos as phones and browsers make them, TagLib for the tags of FLAC, Ogg and Opus songs. The tests take colour profiles from colord,
# icc-profiles-free and Ghostscript's data (a CMYK one), and make WebP files with cwebp, tagged
# FLAC and Ogg files with metaflac and vorbiscomment, joined and chained songs with sox, oggenc and opusenc; ffmpegthumbnailer shows the MP4's cover,
# and Chromium plays the compatible mode's videos as a browser would.
build_pkgs=(build-essential cmake ninja-build pkg-config zlib1g-dev libjpeg62-turbo-dev libpng-dev
            qt6-base-dev libgl-dev libvulkan-dev libpcre2-dev ffmpeg fonts-ipafont-gothic
            fonts-dejavu-core fonts-dejavu-extra liblcms2-dev libwebp-dev libtag1-dev)
test_pkgs=(libgtest-dev xvfb xauth python3-mutagen eyed3 id3v2 atomicparsley imagemagick python3-pil pngcheck clang libclang-rt-dev
           libjpeg-turbo-progs colord-data icc-profiles-free libgs-common webp flac vorbis-tools lame ffmpegthumbnailer
           chromium sox opus-tools)
# The benchmarks also run the window under xvfb-run (xvfb and xauth, in the test list) and count
# system calls with strace.
bench_pkgs=(libbenchmark-dev libtag1-dev libvips-tools libjpeg-turbo-progs hyperfine python3-pil bc strace)

wanted=("${build_pkgs[@]}")
case "${1:-build}" in
  build) ;;
  test) wanted+=("${test_pkgs[@]}") ;;
  bench) wanted+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 build|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo)
else
  echo "Cannot install packages without root. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
