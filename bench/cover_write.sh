#!/bin/sh
# What the MP4's cover adds to the fast mode's encode of a 4-minute song at 1280x720: the
# cover's share is the difference between set-mp4-tags with and without --cover on the encoded
# file (the picture made a JPEG, and the larger save), measured in the same run as the encode.
# usage: bench/cover_write.sh SONIMAGE_EXECUTABLE [ROUNDS]
# Ends with "ratio cover_write_vs_fast_encode VALUE 0.05" (best times; lower is better).
set -eu
exe=$(realpath "$1")
rounds=${2:-3}
. "$(dirname "$0")/encode-bench-common.sh"
printf '[System]\nScreenSize=0\nFastEncode=1\n' > "$SONIMAGE_SETTINGS_FILE"
make_song 240 "$work/song.mp3"
encode=$(best "$exe" encode "$work/song.mp3" --fast --image "$work/cover.png" --title T --artist A --comment C --out "$work/fast.mp4")
with=$(best "$exe" set-mp4-tags "$work/fast.mp4" --title T --artist A --comment C --cover "$work/cover.png")
without=$(best "$exe" set-mp4-tags "$work/fast.mp4" --title T --artist A --comment C)
cover=$(echo "$with - $without" | bc -l)
if [ "$(echo "$cover < 0" | bc)" = 1 ]; then cover=0; fi
printf 'fast encode %.3f s; set-mp4-tags with --cover %.4f s, without %.4f s; the cover adds %.4f s\n' \
    "$encode" "$with" "$without" "$cover"
printf 'ratio cover_write_vs_fast_encode %.4f 0.05\n' "$(echo "$cover / $encode" | bc -l)"
