#!/usr/bin/env bash
# Runs every peer comparison of bench/ in one go and writes the results to one Markdown file.
#
#   bench/run-all.sh [--rounds N] [--encode-rounds M] [--quick] [--build DIR] [OUT.md]
#
# Builds what it needs first (DIR, default build-bench: Release, -DSONIMAGE_BENCH=ON, with the
# sonimage executable and the benchmark programs), installs missing packages through
# scripts/ensure-packages.sh bench, then runs each comparison script; every script times the
# project and its peers in the same run, taking turns, for N rounds (--rounds, or ROUNDS;
# default 5). The encodes take minutes each, so they have their own round count (--encode-rounds,
# or ENCODE_ROUNDS; default 2). OUT.md (default docs/BENCHMARKS.md) gets one table of every
# comparison's ratio against its target, the machine (CPU model, processors, load), the
# peers' versions, each script's own table (medians with [min-max]) and the command that
# re-runs it. Standard output ends with one line per comparison, "ratio NAME VALUE TARGET"
# (VALUE = project / peer or bar; lower is better), collected from the scripts.
#
# Run time on two shared, busy cores, beside the build: about 15 minutes by default, a third
# of it the encodes (encode_modes encodes a 4-minute song in both modes, twice). --quick
# (3 rounds, one round of encodes on 10-second songs, a 70 MB video for the MP4 rewrite)
# takes about 6 minutes; its figures show that everything runs, not where the targets stand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=${ROUNDS:-5}
encode_rounds=${ENCODE_ROUNDS:-2}
quick=0
build="$root/build-bench"
out="$root/docs/BENCHMARKS.md"
command_line="bench/run-all.sh $*"
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --encode-rounds) encode_rounds=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) out=$(realpath -m "$1"); shift ;;
  esac
done
if [ "$quick" = 1 ]; then
  [ -n "${ROUNDS:-}" ] || [[ "$command_line" == *--rounds* ]] || rounds=3
  encode_rounds=1
fi
mp4_seconds=6 encode_seconds=60 encode_modes_seconds="60 240" compatible_seconds=240 album_track_seconds=60 id3_files=1000 startup_runs=30 text_runs=100 fast_long_seconds=7200
if [ "$quick" = 1 ]; then
  mp4_seconds=2 encode_seconds=10 encode_modes_seconds=10 compatible_seconds=30 album_track_seconds=6 startup_runs=10 text_runs=30 fast_long_seconds=1800
fi

"$root/scripts/ensure-packages.sh" bench
echo "building in $build" >&2
# A fresh folder skips the test suites; a folder given with --build keeps its own choice.
tests_flag=()
[ -f "$build/CMakeCache.txt" ] || tests_flag=(-DSONIMAGE_TESTS=OFF)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONIMAGE_BENCH=ON "${tests_flag[@]}" >/dev/null
cmake --build "$build" >/dev/null

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
sonimage="$build/src/app/sonimage"
started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# name|command: each runs with its output in $logs/name.txt; a failure is reported, not fatal.
comparisons=(
  "id3v2_vs_taglib|env ROUNDS=$rounds $here/id3v2_vs_taglib.sh $build $id3_files"
  "mp4_tag_write|/usr/bin/python3 $here/mp4_tag_write.py --sonimage $sonimage --runs $rounds --seconds $mp4_seconds"
  "codecs_vs_peers|/usr/bin/python3 $here/codecs_vs_peers.py $build/bench/bench_codecs --rounds $rounds"
  "resample_peers|/usr/bin/python3 $here/resample_peers.py $build/bench/bench_resample --rounds $rounds"
  "window_startup|env RUNS=$startup_runs $here/window_startup.sh $build"
  "text_command_startup|env RUNS=$text_runs $here/text_command_startup.sh $sonimage"
  "title_update|/usr/bin/python3 $here/program_ratios.py title-update $build --rounds $rounds"
  "title_fit|/usr/bin/python3 $here/program_ratios.py title-fit $build --rounds $rounds"
  "picture_load|/usr/bin/python3 $here/program_ratios.py picture-load $build --rounds $rounds"
  "encode_vs_ffmpeg|/usr/bin/python3 $here/encode_vs_ffmpeg.py --sonimage $sonimage --rounds $encode_rounds --seconds $encode_seconds"
  "encode_modes|env ENCODE_MODES_SECONDS='$encode_modes_seconds' $here/encode_modes.sh $sonimage $encode_rounds"
  "compatible_mode|env COMPATIBLE_SECONDS=$compatible_seconds $here/compatible_mode.sh $sonimage $encode_rounds"
  "album_fast_mode|env ALBUM_TRACK_SECONDS=$album_track_seconds $here/album_fast_mode.sh $sonimage $encode_rounds"
  "fast_mode_long|env FAST_LONG_SECONDS=$fast_long_seconds $here/fast_mode_long.sh $sonimage $encode_rounds"
  "song_length|/usr/bin/python3 $here/song_length.py $build --rounds $rounds"
  "xiph_import|$here/xiph_vs_taglib.sh $build $rounds"
  "cover_write|$here/cover_write.sh $sonimage $encode_rounds"
)
for entry in "${comparisons[@]}"; do
  name=${entry%%|*}
  cmd=${entry#*|}
  echo "== $name: $cmd" >&2
  t0=$(date +%s)
  if (cd "$root" && eval "$cmd") > "$logs/$name.txt" 2> "$logs/$name.err"; then
    echo "ok" > "$logs/$name.status"
  else
    echo "failed (exit $?)" > "$logs/$name.status"
    tail -5 "$logs/$name.err" >&2
  fi
  echo "$(( $(date +%s) - t0 ))" > "$logs/$name.seconds"
  grep -E '^ratio [A-Za-z0-9_]+ [-0-9.eE+]+ [0-9.]+$' "$logs/$name.txt" >&2 || true
done

version() { "$@" 2>/dev/null | head -1 || echo unknown; }
dpkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }
{
  echo "cpu|$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1)"
  echo "processors|$(nproc); thread counts: every processor by default (ffmpeg, the resampler's pool), the resample table also shows one thread"
  echo "load|$load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end (1, 5, 15 min)"
  echo "kernel|$(uname -r)"
  echo "taglib|$(pkg-config --modversion taglib 2>/dev/null || echo unknown)"
  echo "mutagen|$(/usr/bin/python3 -c 'import mutagen; print(mutagen.version_string)' 2>/dev/null || echo unknown)"
  echo "atomicparsley|$(dpkg_version atomicparsley)"
  echo "ffmpeg|$(version ffmpeg -version | awk '{print $3}')"
  echo "coreutils cp|$(version cp --version | awk '{print $NF}')"
  echo "libjpeg-turbo|$(dpkg_version libjpeg62-turbo)"
  echo "pillow|$(/usr/bin/python3 -c 'import PIL; print(PIL.__version__)' 2>/dev/null || echo unknown)"
  echo "libvips|$(version vips --version)"
  echo "qt|$(pkg-config --modversion Qt6Core 2>/dev/null || echo unknown)"
  echo "hyperfine|$(version hyperfine --version)"
  echo "id3v2 (id3lib)|$(dpkg_version id3v2), $(dpkg_version libid3-3.8.3v5)"
  echo "google benchmark|$(dpkg_version libbenchmark-dev)"
} > "$logs/facts.txt"

mkdir -p "$(dirname "$out")"
/usr/bin/python3 - "$logs" "$out" "$command_line" "$rounds" "$encode_rounds" "$quick" "$started" \
  "$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)" "${comparisons[@]}" <<'PY'
import os, re, sys, time
logs, out, command, rounds, encode_rounds, quick, started, commit = sys.argv[1:9]
names = [e.split("|", 1)[0] for e in sys.argv[9:]]
pattern = re.compile(r"^ratio ([A-Za-z0-9_]+) ([-0-9.eE+]+) ([0-9.]+)$")
facts = [l.rstrip("\n").split("|", 1) for l in open(os.path.join(logs, "facts.txt"))]
def read(name, ext):
    path = os.path.join(logs, f"{name}.{ext}")
    return open(path, errors="replace").read() if os.path.exists(path) else ""
rows, sections = [], []
for name in names:
    text, status = read(name, "txt"), read(name, "status").strip()
    found = [pattern.match(l) for l in text.splitlines()]
    found = [m for m in found if m]
    for m in found:
        value, target = float(m.group(2)), float(m.group(3))
        rows.append((m.group(1), value, target, "yes" if value <= target else "no", name, m.group(0)))
    if not found:
        rows.append((name, None, None, status if status != "ok" else "no ratio lines", name, None))
    human = "\n".join(l for l in text.splitlines() if not pattern.match(l)).strip()
    sections.append(f"### {name}\n\n{status}, {read(name, 'seconds').strip()} s\n\n```\n{human or '(no output)'}\n```\n")
minutes = (time.time() - float(started)) / 60
with open(out, "w") as f:
    f.write("# Benchmarks\n\n")
    f.write("Written by `bench/run-all.sh`: every comparison times the project and its peers in the same run, "
            "taking turns, so a busy machine slows them alike; what counts is the ratio. Ratios are "
            "project / peer (or bar) of the medians: lower is better, and at or below the target meets it.\n\n")
    f.write(f"Re-run: `{command.strip()}` (from the repository's root; commit {commit}, "
            f"{rounds} rounds, {encode_rounds} for the encodes{', quick run' if quick == '1' else ''}, "
            f"{minutes:.0f} minutes).\n\n")
    f.write("| Comparison | Ratio | Target | Met | Script |\n|---|---|---|---|---|\n")
    for label, value, target, met, script, _ in rows:
        f.write(f"| {label} | {'' if value is None else f'{value:.3f}'} | "
                f"{'' if target is None else f'{target:g}'} | {met} | {script} |\n")
    f.write("\n## Machine and peers\n\n| | |\n|---|---|\n")
    for key, value in facts:
        f.write(f"| {key} | {value} |\n")
    f.write("\n## Each comparison's own table (medians with [min-max])\n\n")
    f.write("\n".join(sections))
print(f"wrote {out} ({minutes:.1f} minutes)", file=sys.stderr)
for *_, line in rows:
    if line:
        print(line)
PY
