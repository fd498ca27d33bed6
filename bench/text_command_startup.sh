#!/usr/bin/env bash
# `sonimage tags song.mp3` against `id3v2 -l song.mp3` (id3lib) on the same tagged MP3, in
# the same run (hyperfine, alternating). Both are start-up and one small read: what the
# command loads decides. Also shows `sonimage --version` and the number of libraries each
# run maps.
# Usage: bench/text_command_startup.sh SONIMAGE_EXECUTABLE   (RUNS=N, default 100)
# Ends with "ratio text_command_startup VALUE 1.0". About 10 s.
set -euo pipefail
sonimage="${1:?usage: $0 SONIMAGE_EXECUTABLE}"
[ -x "$sonimage" ] || { echo "build sonimage first ($sonimage)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
song="$work/song.mp3"
# An ID3v2.3 tag (what id3lib reads) with the three texts and a front cover.
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=blue:s=300x300" -frames:v 1 "$work/cover.jpg"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=5" -i "$work/cover.jpg" \
  -map 0:a -map 1:v -c:a libmp3lame -b:a 128k -c:v copy -disposition:v attached_pic \
  -id3v2_version 3 -metadata title="A Song" -metadata artist="Someone" -metadata comment="recorded live" "$song"
"$sonimage" tags "$song" >/dev/null
id3v2 -l "$song" >/dev/null
hyperfine -N --warmup 10 --runs "${RUNS:-100}" --export-json "$work/times.json" \
  -n id3v2 "id3v2 -l $song" -n sonimage_tags "$sonimage tags $song" -n sonimage_version "$sonimage --version" >&2
libraries() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep -c 'calling init:' || true; }
python3 - "$work/times.json" "$(libraries id3v2 -l "$song")" "$(libraries "$sonimage" tags "$song")" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
i, t, v = r["id3v2"], r["sonimage_tags"], r["sonimage_version"]
for name, x in (("id3v2 -l", i), ("sonimage tags", t), ("sonimage --version", v)):
    print(f"{name:<20} mean {x['mean']*1000:6.2f} ms  median {x['median']*1000:6.2f} ms  "
          f"[{x['min']*1000:.2f}-{x['max']*1000:.2f}]")
print(f"libraries initialised: id3v2 {sys.argv[2]}, sonimage tags {sys.argv[3]}")
print(f"sonimage tags / id3v2 -l (medians): {t['median']/i['median']:.2f}  target <= 1.0")
print(f"ratio text_command_startup {t['median']/i['median']:.3f} 1.0")
PY
