#!/bin/sh
# What the MP4's cover adds to the fast mode's encode of a 4-minute song at 1280x720: the
# cover's share is the difference between set-mp4-tags with and without --cover on the encoded
# file (the picture made a JPEG, and the larger save), measured in the same run as the encode.
# usage: bench/cover_write.sh SONIMAGE_EXECUTABLE [ROUNDS]
# Ends with "ratio cover_write_vs_fast_encode VALUE 0.05" (best times; lower is better).
set -eu
exe=$(realpath "$1")
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SONIMAGE_SETTINGS_FILE="$work/settings.ini"
printf '[System]\nScreenSize=0\nFastEncode=1\n' > "$SONIMAGE_SETTINGS_FILE"
ffmpeg -nostdin -v error -f lavfi -i "color=c=0x28a050:s=1280x720,drawbox=x=100:y=100:w=500:h=300:color=white:t=fill,drawgrid=w=64:h=64:t=2:c=black" \
    -frames:v 1 "$work/cover.png"
ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:d=240" -f lavfi -i "anoisesrc=d=240:a=0.1" \
    -filter_complex amix=inputs=2 -c:a libmp3lame -b:a 192k "$work/song.mp3"

now() { date +%s.%N; }
best() {
    b=""
    i=0
    while [ "$i" -lt "$rounds" ]; do
        t0=$(now); "$@" > /dev/null 2>&1; t1=$(now)
        t=$(echo "$t1 - $t0" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
        i=$((i + 1))
    done
    echo "$b"
}
encode=$(best "$exe" encode "$work/song.mp3" --fast --image "$work/cover.png" --title T --artist A --comment C --out "$work/fast.mp4")
with=$(best "$exe" set-mp4-tags "$work/fast.mp4" --title T --artist A --comment C --cover "$work/cover.png")
without=$(best "$exe" set-mp4-tags "$work/fast.mp4" --title T --artist A --comment C)
cover=$(echo "$with - $without" | bc -l)
if [ "$(echo "$cover < 0" | bc)" = 1 ]; then cover=0; fi
printf 'fast encode %.3f s; set-mp4-tags with --cover %.4f s, without %.4f s; the cover adds %.4f s\n' \
    "$encode" "$with" "$without" "$cover"
printf 'ratio cover_write_vs_fast_encode %.4f 0.05\n' "$(echo "$cover / $encode" | bc -l)"
