#!/usr/bin/python3
"""Rewrites the title, artist and comment of a ~200 MB MP4, in both layouts, with sonimage
and with the peer tools, in one run (the tools take turns), and prints median times with
[min-max] and ratios.

    bench/mp4_tag_write.py --sonimage BUILD/src/app/sonimage [--dir DIR] [--runs N] [--seconds S]

The test videos are generated into DIR (a fresh temporary folder by default) and removed
afterwards. Every run starts from a pristine copy that has been flushed to disk, so no tool
pays for writing back the previous one's data. sonimage makes its saves durable (fsync);
the peers do not, so "mutagen + fsync" is mutagen made durable (its save, then an fsync of
the file, like for like), "copy + fsync" the physical bound for writing the file durably,
"copy + fsync + replace" that plus what a crash-safe rewrite through a new file adds (the
rename over the old file, the folder's fsync, and freeing the old file's blocks), and
"copy" the bound without durability. Ends with one line per comparison:
"ratio NAME VALUE TARGET" (sonimage / peer, medians; lower is better).
About 1 minute with 5 runs.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TITLE, ARTIST, COMMENT = "Bench title", "Bench artist", "Bench comment"


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def make_videos(folder, seconds):
    end = os.path.join(folder, "moov-at-end.mp4")
    front = os.path.join(folder, "moov-in-front.mp4")
    # Noise keeps the encoder's output large, so a few seconds give ~200 MB quickly.
    run(["ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
         f"testsrc2=s=1280x720:r=30:d={seconds},noise=alls=60:allf=t", "-f", "lavfi", "-i",
         f"sine=d={seconds}", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac", "-shortest", end])
    run(["ffmpeg", "-nostdin", "-y", "-i", end, "-map", "0", "-c", "copy", "-movflags", "+faststart", front])
    return {"moov at the end": end, "moov in front": front}


def tools(sonimage, work, out, front):
    mutagen = ("import os, sys, mutagen.mp4 as m\n"
               "f = m.MP4(sys.argv[1])\n"
               f"f['\\xa9nam'] = {TITLE!r}; f['\\xa9ART'] = {ARTIST!r}; f['\\xa9cmt'] = {COMMENT!r}\n"
               "f.save()\n")
    # The same save, then flushed: the file's data and size reach the disk before it returns.
    mutagen_fsync = mutagen + "fd = os.open(sys.argv[1], os.O_RDONLY); os.fsync(fd); os.close(fd)\n"
    ffmpeg = ["ffmpeg", "-nostdin", "-y", "-i", work, "-map", "0", "-c", "copy",
              "-metadata", f"title={TITLE}", "-metadata", f"artist={ARTIST}", "-metadata", f"comment={COMMENT}"]
    if front:
        ffmpeg += ["-movflags", "+faststart"]
    return {
        "sonimage set-mp4-tags": [sonimage, "set-mp4-tags", work, "--title", TITLE, "--artist", ARTIST,
                                  "--comment", COMMENT],
        "AtomicParsley": ["AtomicParsley", work, "--title", TITLE, "--artist", ARTIST, "--comment", COMMENT,
                          "--overWrite"],
        "mutagen": ["/usr/bin/python3", "-c", mutagen, work],
        "mutagen + fsync": ["/usr/bin/python3", "-c", mutagen_fsync, work],
        "ffmpeg -c copy remux": ffmpeg + [out],
        "plain copy (cp)": ["cp", work, out],
        "copy + fsync": ["sh", "-c", 'cp "$0" "$1" && sync "$1"', work, out],
        "copy + fsync + replace": ["sh", "-c", 'cp "$0" "$1" && sync "$1" && mv "$1" "$0" && sync "${0%/*}"', work, out],
    }


def time_once(cmd, pristine, work, out):
    """Wall time and CPU time (user + system) of one run from a pristine, flushed copy."""
    shutil.copyfile(pristine, work)
    if os.path.exists(out):
        os.remove(out)
    os.sync()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    run(cmd)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


def medians(commands, pristine, work, out, runs):
    # The tools take turns, so a change in the machine's load falls on all of them alike.
    samples = {name: [] for name in commands}
    for _ in range(runs):
        for name, cmd in commands.items():
            samples[name].append(time_once(cmd, pristine, work, out))
    return {name: (statistics.median(w for w, _ in s), statistics.median(c for _, c in s),
                   min(w for w, _ in s), max(w for w, _ in s))
            for name, s in samples.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sonimage", required=True)
    ap.add_argument("--dir")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=6, help="video length; 6 s gives about 200 MB")
    args = ap.parse_args()
    folder = args.dir or tempfile.mkdtemp(prefix="sonimage-mp4-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        videos = make_videos(folder, args.seconds)
        work = os.path.join(folder, "work.mp4")
        out = os.path.join(folder, "out.mp4")
        print(f"{args.runs} runs per tool, alternating; wall: median [min-max]; tool/sonimage: peer time over ours")
        print(f"{'layout':<17} {'tool':<24} {'wall ms':>8} {'[min-max]':>15} {'tool/sonimage':>13} {'cpu ms':>8}")
        ratios = []
        for layout, pristine in videos.items():
            size = os.path.getsize(pristine) / 1e6
            results = medians(tools(args.sonimage, work, out, layout == "moov in front"), pristine, work, out,
                              args.runs)
            ours = results["sonimage set-mp4-tags"][0]
            for name, (t, c, lo, hi) in results.items():
                print(f"{layout:<17} {name:<24} {t * 1000:8.1f} {f'[{lo * 1000:.0f}-{hi * 1000:.0f}]':>15} "
                      f"{t / ours:12.2f}x {c * 1000:8.1f}")
            print(f"{layout:<17} {size:.0f} MB; sonimage / copy = {ours / results['plain copy (cp)'][0]:.2f}; "
                  f"sonimage / (copy + fsync) = {ours / results['copy + fsync'][0]:.2f}; "
                  f"sonimage / (mutagen + fsync) = {ours / results['mutagen + fsync'][0]:.2f}")
            key = "front" if layout == "moov in front" else "end"
            ratios.append((f"mp4_tag_write_{key}_vs_mutagen_fsync", ours / results["mutagen + fsync"][0], 1.0))
            if key == "front":
                ratios.append(("mp4_tag_write_front_vs_cp_fsync", ours / results["copy + fsync"][0], 1.2))
        for name, value, target in ratios:
            print(f"ratio {name} {value:.3f} {target}")
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            for name in ("work.mp4", "out.mp4"):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))


if __name__ == "__main__":
    sys.exit(main())
