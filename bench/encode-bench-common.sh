# Sourced by the encode benchmarks, after they set "rounds": a scratch folder with a settings
# file of their own ($SONIMAGE_SETTINGS_FILE, which they fill), the cover picture
# $work/cover.png, make_song SECONDS OUT and best COMMAND... (the best wall time of ROUNDS runs).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SONIMAGE_SETTINGS_FILE="$work/settings.ini"

# A picture with flat areas and sharp edges, as a cover with text has.
ffmpeg -nostdin -v error -f lavfi -i "color=c=0x28a050:s=1280x720,drawbox=x=100:y=100:w=500:h=300:color=white:t=fill,drawgrid=w=64:h=64:t=2:c=black" \
    -frames:v 1 "$work/cover.png"

# A tone under noise, so the MP3 has real content to code.
make_song() {
    ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:d=$1" -f lavfi -i "anoisesrc=d=$1:a=0.1" \
        -filter_complex amix=inputs=2 -ar 44100 -c:a libmp3lame -b:a 192k "$2"
}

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
