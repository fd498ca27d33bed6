#!/usr/bin/env bash
# Title, artist and comment of 1000 MP3 files (each with a 300 KB picture frame), read by
# our import path and by TagLib in the same run. Prints both times and the ratio.
#
#   bench/id3v2_vs_taglib.sh [BUILD_DIR] [FILE_COUNT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
count=${2:-1000}

cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONIMAGE_BENCH=ON -DSONIMAGE_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_id3v2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=3" -c:a libmp3lame -b:a 128k \
  -id3v2_version 0 -write_id3v1 0 "$work/plain.mp3"
# Tagged by mutagen, an independent writer, so both readers see an ordinary ID3v2.4 tag.
/usr/bin/python3 - "$work/plain.mp3" <<'PY'
import os, sys, mutagen.id3 as I
tags = I.ID3()
tags.add(I.TIT2(encoding=1, text="Benchmark Title"))
tags.add(I.TPE1(encoding=1, text="Benchmark Artist"))
tags.add(I.COMM(encoding=1, lang="eng", desc="", text="A comment for the benchmark"))
picture = b"\xFF\xD8\xFF\xE0" + os.urandom(300 * 1024 - 4)
tags.add(I.APIC(encoding=0, mime="image/jpeg", type=3, desc="cover", data=picture))
tags.save(sys.argv[1])
PY
for i in $(seq 1 "$count"); do cp "$work/plain.mp3" "$work/files/song$i.mp3"; done

"$build/bench/bench_id3v2" --dir "$work/files" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json > "$work/result.json"
/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
rows = {b["run_name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
ours, taglib = rows["BM_ImportTags"], rows.get("BM_TagLib")
print(f"import path: {ours:.1f} ms per pass")
if taglib is None:
    print("TagLib not built in (libtag1-dev missing)")
else:
    print(f"TagLib:      {taglib:.1f} ms per pass")
    print(f"ratio ours/TagLib: {ours / taglib:.3f} (below 1 is faster)")
PY
