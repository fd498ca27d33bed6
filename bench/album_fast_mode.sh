#!/bin/sh
# "sonimage album" in the fast mode beside "sonimage encode" in the fast mode on one song as
# long as the whole album, in the same run: ten one-minute MP3s against one ten-minute MP3,
# at 1280x720 with the same picture. A track should cost little more than its title picture.
# usage: bench/album_fast_mode.sh SONIMAGE_EXECUTABLE [ROUNDS]   (best time of ROUNDS, default 1)
# ALBUM_TRACKS and ALBUM_TRACK_SECONDS set the album (default 10 tracks of 60 s). Ends with
# "ratio album_fast_vs_single_fast VALUE 1.5".
set -eu
exe=$(realpath "$1")
rounds=${2:-1}
tracks=${ALBUM_TRACKS:-10}
track_seconds=${ALBUM_TRACK_SECONDS:-60}
. "$(dirname "$0")/encode-bench-common.sh"
printf '[System]\nScreenSize=0\nEncodeMode=1\n' > "$SONIMAGE_SETTINGS_FILE"

make_song "$((tracks * track_seconds))" "$work/single.mp3"
set --
i=1
while [ "$i" -le "$tracks" ]; do
    make_song "$track_seconds" "$work/track$i.mp3"
    set -- "$@" "$work/track$i.mp3"
    i=$((i + 1))
done

single=$(best "$exe" encode "$work/single.mp3" --mode fast --image "$work/cover.png" --title Title --artist Artist \
    --out "$work/single.mp4")
album=$(best "$exe" album "$@" --mode fast --image "$work/cover.png" --title Title --artist Artist \
    --out "$work/album.mp4")
[ -s "$work/single.mp4" ] && [ -s "$work/album.mp4" ] || { echo "an encode failed" >&2; exit 1; }
printf '%s tracks of %s s in the fast mode at 1280x720: album %.2f s (%s bytes), one song as long %.2f s (%s bytes)\n' \
    "$tracks" "$track_seconds" "$album" "$(stat -c %s "$work/album.mp4")" "$single" "$(stat -c %s "$work/single.mp4")"
printf 'ratio album_fast_vs_single_fast %.4f 1.5\n' "$(echo "$album / $single" | bc -l)"
