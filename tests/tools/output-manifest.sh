#!/bin/sh
# Encodes a fixed set of songs and albums in every mode and prints, for each MP4, the MD5 of
# the whole file, of each stream's packets and its tags: the fingerprint of what the encoder
# makes. Two builds print the same lines when they write the same MP4s byte for byte.
#
#   tests/tools/output-manifest.sh SONIMAGE_EXECUTABLE [OUT.txt]
#   diff before.txt after.txt
#
# The songs are made here with ffmpeg (sine tones, fixed encoder settings), so every run and
# every build gets the same inputs.
set -eu
exe=$(realpath "$1")
out=${2:-/dev/stdout}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SONIMAGE_SETTINGS_FILE="$work/settings.ini"
: > "$SONIMAGE_SETTINGS_FILE"

# Word splitting of the codec options is wanted here.
make() {
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -f lavfi -i "sine=f=$1:d=$2" -ac 2 -fflags +bitexact -flags:a +bitexact $3 \
        -metadata title="Tone $1" -metadata artist="Sine" -y "$4"
}
make 440 4.3 "-c:a libmp3lame -b:a 128k" "$work/a.mp3"
make 330 3.1 "-c:a pcm_s16le" "$work/b.wav"
make 550 2.7 "-c:a flac" "$work/c.flac"
make 660 3.4 "-c:a aac -b:a 128k" "$work/d.m4a"
make 770 2.2 "-c:a libvorbis -q:a 3" "$work/e.ogg"
ffmpeg -nostdin -v error -f lavfi -i "color=c=0x3060a0:s=800x600,drawbox=x=80:y=60:w=300:h=200:color=white:t=fill" \
    -frames:v 1 -y "$work/cover.png"

fingerprint() {
    mp4=$1
    echo "== $(basename "$mp4") $(md5sum < "$mp4" | cut -d' ' -f1)"
    streams=$(ffprobe -v error -show_entries stream=index -of csv=p=0 "$mp4")
    for s in $streams; do
        echo "stream $s $(ffmpeg -nostdin -v error -i "$mp4" -map "0:$s" -c copy -f md5 - 2>/dev/null)"
    done
    ffprobe -v error -show_entries format_tags:stream=codec_name,width,height,sample_rate,channels,duration \
        -show_chapters -of compact=p=0 "$mp4"
}

for mode in standard fast compatible; do
    for song in a.mp3 b.wav c.flac d.m4a e.ogg; do
        o="$work/${song%.*}-$mode.mp4"
        "$exe" encode "$work/$song" --image "$work/cover.png" --mode "$mode" --size 1 --comment "Made for the manifest" \
            --out "$o" > /dev/null 2>&1 || echo "encode of $song in $mode failed"
        [ -f "$o" ] && fingerprint "$o"
    done
    o="$work/album-$mode.mp4"
    "$exe" album "$work/a.mp3" "$work/b.wav" "$work/e.ogg" --mode "$mode" --size 1 --title Album --artist Sine \
        --out "$o" > /dev/null 2>&1 || echo "album in $mode failed"
    [ -f "$o" ] && fingerprint "$o"
done > "$out"
