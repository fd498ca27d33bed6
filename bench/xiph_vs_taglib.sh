#!/bin/sh
# The import of a 4-minute FLAC's texts and front cover against TagLib's reading of the same
# file, in the same run (bench_xiph_import takes turns between them).
# usage: bench/xiph_vs_taglib.sh BUILD_DIR [ROUNDS]
# Ends with "ratio xiph_import_vs_taglib VALUE 1.0" (medians; lower is better).
set -eu
build=$(realpath "$1")
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A song as a ripper leaves it: 4 minutes of stereo, Japanese texts, a 600x600 photo-like cover.
ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:d=240" -f lavfi -i "anoisesrc=d=240:a=0.1" \
    -filter_complex "amix=inputs=2,aformat=channel_layouts=stereo" "$work/song.flac"
ffmpeg -nostdin -v error -f lavfi -i "mandelbrot=s=600x600" -frames:v 1 -q:v 2 "$work/cover.jpg"
metaflac --set-tag="TITLE=曲名（１）" --set-tag="ARTIST=歌手" --set-tag="COMMENT=コメント" \
    --import-picture-from="$work/cover.jpg" "$work/song.flac"
"$build/bench/bench_xiph_import" "$work/song.flac" "$rounds"
