#!/usr/bin/env bash
# Title, artist and comment of 1000 MP3 files (each with a 300 KB picture frame), read by
# our import path and by TagLib in the same run, the repetitions interleaved at random. Also
# times the import done with a full load of the tag (for scale), and counts per file the
# system calls (strace -c) and the bytes read (/proc/self/io) of each reader. Ends with
# the line "ratio id3v2_import_vs_taglib VALUE 0.5" (medians; lower is better).
#
#   bench/id3v2_vs_taglib.sh [BUILD_DIR] [FILE_COUNT]      (ROUNDS=N repetitions, default 5)
# About 30 s on two shared cores.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
count=${2:-1000}
rounds=${ROUNDS:-5}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONIMAGE_BENCH=ON -DSONIMAGE_TESTS=OFF >/dev/null
fi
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

exe="$build/bench/bench_id3v2"
"$exe" --dir "$work/files" --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
  --benchmark_format=json > "$work/result.json"
# One pass of each reader under strace: system calls per file, beyond listing the folder.
readers="none import full"
grep -q '"BM_TagLib' "$work/result.json" && readers="$readers taglib"
for r in $readers; do
  strace -f -c -o "$work/strace-$r.txt" "$exe" --dir "$work/files" --once "$r" > "$work/once-$r.txt"
done
taglib_version=$(pkg-config --modversion taglib 2>/dev/null || echo unknown)
/usr/bin/python3 - "$work" "$count" "$rounds" "$taglib_version" <<'PY'
import json, os, statistics, sys
work, count, rounds, taglib_version = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
times = {}
for b in json.load(open(os.path.join(work, "result.json")))["benchmarks"]:
    if b.get("run_type") == "iteration":
        times.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"])

def calls(reader):
    for line in open(os.path.join(work, f"strace-{reader}.txt")):
        f = line.split()
        if f and f[-1] == "total":
            return int(f[3] if len(f) >= 6 else f[2])
    return 0

def bytes_read(reader):
    f = open(os.path.join(work, f"once-{reader}.txt")).read().split()
    return int(f[f.index("bytes_read") + 1])

base = calls("none")
names = {"BM_ImportTags": ("import (three texts)", "import"), "BM_FullLoad": ("import with a full load", "full"),
         "BM_TagLib": (f"TagLib {taglib_version}", "taglib")}
print(f"{count} MP3 files with a 300 KB picture each; {rounds} interleaved repetitions; ms per pass of all files")
print(f"{'reader':<26} {'median ms':>10} {'[min-max]':>17} {'syscalls/file':>14} {'bytes read/file':>16}")
for key, (label, reader) in names.items():
    if key not in times:
        continue
    t = times[key]
    print(f"{label:<26} {statistics.median(t):10.1f} {f'[{min(t):.1f}-{max(t):.1f}]':>17} "
          f"{(calls(reader) - base) / count:14.1f} {bytes_read(reader) / count:16.0f}")
if "BM_TagLib" not in times:
    print("TagLib not built in (libtag1-dev missing): no ratio")
    sys.exit(0)
ours, taglib = statistics.median(times["BM_ImportTags"]), statistics.median(times["BM_TagLib"])
print(f"ratio id3v2_import_vs_taglib {ours / taglib:.3f} 0.5")
PY
