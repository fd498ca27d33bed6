#!/usr/bin/env bash
# Writes one tiny seed per MP4 layout that ffmpeg makes (plain, faststart, the fragmented
# kinds, QuickTime, audio only, reserved moov space) into the corpora of fuzz_mp4_load and
# fuzz_mp4_save. The save target reads a flag byte before the file: 0x21 keeps padding and
# asks for 16 bytes of it.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i color=c=blue:s=32x32:r=10:d=0.6 -f lavfi -i sine=sample_rate=8000:d=0.6 \
  -c:v libx264 -preset ultrafast -g 2 -c:a aac -b:a 8k -shortest "$work/source.mkv"
mkdir -p corpus/mp4_load corpus/mp4_save
seed() { # name extension ffmpeg-options...
  local name=$1 ext=$2
  shift 2
  ffmpeg -nostdin -v error -y -i "$work/source.mkv" -c copy "$@" "$work/out.$ext"
  cp "$work/out.$ext" "corpus/mp4_load/layout-$name.mp4"
  { printf '\x21'; cat "$work/out.$ext"; } >"corpus/mp4_save/layout-$name.mp4"
}
seed plain mp4
seed faststart mp4 -movflags +faststart
seed frag-empty-moov mp4 -movflags +frag_keyframe+empty_moov
seed frag-keyframe mp4 -movflags +frag_keyframe
seed frag-global-sidx mp4 -movflags +frag_keyframe+global_sidx
seed frag-default-base-moof mp4 -movflags +frag_keyframe+empty_moov+default_base_moof
seed dash mp4 -f mp4 -movflags +dash
seed cmaf mp4 -movflags +cmaf
seed ismv ismv -f ismv
seed isml mp4 -movflags +isml+frag_keyframe
seed quicktime mov
seed audio-only m4a -vn
seed moov-size mp4 -moov_size 4096
