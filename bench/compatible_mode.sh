#!/bin/sh
# The compatible mode of "sonimage encode" beside its floor, ffmpeg encoding the same audio
# alone to AAC with the same settings, and beside the standard mode, in the same run, on a
# 4-minute MP3 at 1280x720.
# usage: bench/compatible_mode.sh SONIMAGE_EXECUTABLE [ROUNDS]   (best time of ROUNDS, default 1)
# COMPATIBLE_SECONDS sets the song's length (default 240). Ends with
# "ratio compatible_vs_audio_alone_<S>s VALUE 1.25" and "ratio compatible_vs_standard_<S>s VALUE 0.15".
set -eu
exe=$(realpath "$1")
rounds=${2:-1}
seconds=${COMPATIBLE_SECONDS:-240}
. "$(dirname "$0")/encode-bench-common.sh"
printf '[System]\nScreenSize=0\nEncodeMode=0\n' > "$SONIMAGE_SETTINGS_FILE"
mp3="$work/song.mp3"
make_song "$seconds" "$mp3"

tags="--title Title --artist Artist --comment Comment"
# The floor: the audio alone, as the compatible mode encodes it.
alone=$(best ffmpeg -nostdin -v error -i "$mp3" -map 0:a:0 -af "aformat=channel_layouts=mono|stereo" -c:a aac \
    -b:a 192k -ar 44100 -movflags +faststart -y "$work/alone.m4a")
# shellcheck disable=SC2086
compatible=$(best "$exe" encode "$mp3" --mode compatible --image "$work/cover.png" $tags --out "$work/compatible.mp4")
# shellcheck disable=SC2086
standard=$(best "$exe" encode "$mp3" --mode standard --image "$work/cover.png" $tags --out "$work/standard.mp4")
[ -s "$work/compatible.mp4" ] && [ -s "$work/standard.mp4" ] || { echo "an encode failed" >&2; exit 1; }
printf '%ss MP3 at 1280x720: compatible %.2f s (%s bytes), audio alone to AAC %.2f s, standard %.2f s\n' \
    "$seconds" "$compatible" "$(stat -c %s "$work/compatible.mp4")" "$alone" "$standard"
printf 'ratio compatible_vs_audio_alone_%ss %.4f 1.25\n' "$seconds" "$(echo "$compatible / $alone" | bc -l)"
printf 'ratio compatible_vs_standard_%ss %.4f 0.15\n' "$seconds" "$(echo "$compatible / $standard" | bc -l)"
