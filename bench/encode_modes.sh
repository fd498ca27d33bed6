#!/bin/sh
# The two encode modes of "sonimage encode" beside the bare ffmpeg command of the fast mode,
# in the same run, on a 60-second and a 4-minute MP3 at 1280x720.
# usage: bench/encode_modes.sh SONIMAGE_EXECUTABLE [ROUNDS]   (best time of ROUNDS, default 1)
# ENCODE_MODES_SECONDS="60 240" sets the song lengths. Ends with one line per length,
# "ratio encode_modes_fast_vs_normal_<S>s VALUE 0.03". About 2 minutes a round on two busy cores.
set -eu
exe=$(realpath "$1")
rounds=${2:-1}
. "$(dirname "$0")/encode-bench-common.sh"
printf '[System]\nScreenSize=0\nEncodeMode=0\n' > "$SONIMAGE_SETTINGS_FILE"

for seconds in ${ENCODE_MODES_SECONDS:-60 240}; do
    mp3="$work/song$seconds.mp3"
    make_song "$seconds" "$mp3"
    normal=$(best "$exe" encode "$mp3" --image "$work/cover.png" --title "Title" --artist "Artist" --comment "Comment" --out "$work/normal.mp4")
    fast=$(best "$exe" encode "$mp3" --fast --image "$work/cover.png" --title "Title" --artist "Artist" --comment "Comment" --out "$work/fast.mp4")
    bare=$(best ffmpeg -nostdin -v error -framerate 1 -i "$work/cover.png" -i "$mp3" -filter_complex \
        "[0:v]scale=1280:720:out_color_matrix=bt709:out_range=tv,format=yuv420p,loop=loop=-1:size=1:start=0[v]" \
        -map "[v]" -map 1:a:0 -c:v libx264 -preset ultrafast -tune stillimage -g 30 -r 1 -colorspace bt709 \
        -color_primaries bt709 -color_trc bt709 -color_range tv -c:a copy -t "$seconds" -y "$work/bare.mp4")
    printf '%ss MP3: normal %.2f s (%s bytes), fast %.2f s (%s bytes), bare ffmpeg %.2f s (%s bytes); fast/normal %.4f, fast/bare %.2f\n' \
        "$seconds" "$normal" "$(stat -c %s "$work/normal.mp4")" "$fast" "$(stat -c %s "$work/fast.mp4")" \
        "$bare" "$(stat -c %s "$work/bare.mp4")" "$(echo "$fast / $normal" | bc -l)" "$(echo "$fast / $bare" | bc -l)"
    ratios="${ratios:-}$(printf 'ratio encode_modes_fast_vs_normal_%ss %.4f 0.03' "$seconds" "$(echo "$fast / $normal" | bc -l)")
"
done
printf "%s" "${ratios:-}"
