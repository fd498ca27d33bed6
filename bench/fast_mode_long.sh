#!/bin/sh
# "sonimage encode" in the fast mode on a 2-hour talk beside the same on a 4-minute song, in the
# same run, at 1280x720 with the same picture. The video is one short clip repeated, so the
# talk should cost little more than its audio's copy: at most 3 times the song.
# usage: bench/fast_mode_long.sh SONIMAGE_EXECUTABLE [ROUNDS]   (best time of ROUNDS, default 1)
# FAST_LONG_SECONDS and FAST_SHORT_SECONDS set the two lengths (default 7200 and 240). The talk
# (a tone at 32 kb/s, mono, as a recorded talk is coded) is kept in $TMPDIR/sonimage-bench-cache
# for the next run. Ends with "ratio fast_long_vs_short VALUE 3".
set -eu
exe=$(realpath "$1")
rounds=${2:-1}
long=${FAST_LONG_SECONDS:-7200}
short=${FAST_SHORT_SECONDS:-240}
. "$(dirname "$0")/encode-bench-common.sh"
printf '[System]\nScreenSize=0\nEncodeMode=1\n' > "$SONIMAGE_SETTINGS_FILE"

cache="${TMPDIR:-/tmp}/sonimage-bench-cache"
mkdir -p "$cache"
talk="$cache/talk-$long.mp3"
if [ ! -s "$talk" ]; then
    ffmpeg -nostdin -v error -f lavfi -i "sine=f=220:d=$long:r=22050" -ac 1 -c:a libmp3lame -b:a 32k -f mp3 \
        -y "$talk.part"
    mv "$talk.part" "$talk"
fi
make_song "$short" "$work/song.mp3"

tags="--title Title --artist Artist --comment Comment"
# shellcheck disable=SC2086
song=$(best "$exe" encode "$work/song.mp3" --mode fast --image "$work/cover.png" $tags --out "$work/song.mp4")
# shellcheck disable=SC2086
lecture=$(best "$exe" encode "$talk" --mode fast --image "$work/cover.png" $tags --out "$work/talk.mp4")
[ -s "$work/song.mp4" ] && [ -s "$work/talk.mp4" ] || { echo "an encode failed" >&2; exit 1; }
printf 'fast mode at 1280x720: %s s talk %.2f s (%s bytes, MP3 %s bytes), %s s song %.2f s (%s bytes)\n' \
    "$long" "$lecture" "$(stat -c %s "$work/talk.mp4")" "$(stat -c %s "$talk")" "$short" "$song" \
    "$(stat -c %s "$work/song.mp4")"
printf 'ratio fast_long_vs_short %.4f 3\n' "$(echo "$lecture / $song" | bc -l)"
