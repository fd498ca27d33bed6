#!/usr/bin/python3
"""Rewrites the title, artist and comment of a ~200 MB MP4, in both layouts, with sonimage
and with the peer tools, in one run, and prints median times and ratios.

    bench/mp4_tag_write.py --sonimage BUILD/src/app/sonimage [--dir DIR] [--runs N] [--seconds S]

The test videos are generated into DIR (a fresh temporary folder by default) and removed
afterwards. Every run starts from a pristine copy that has been flushed to disk, so no tool
pays for writing back the previous one's data. sonimage makes its saves durable (fsync);
the peers do not, so "copy + fsync" is the physical bound for a durable rewrite and
"copy" the bound without durability.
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
    mutagen = ("import sys, mutagen.mp4 as m\n"
               "f = m.MP4(sys.argv[1])\n"
               f"f['\\xa9nam'] = {TITLE!r}; f['\\xa9ART'] = {ARTIST!r}; f['\\xa9cmt'] = {COMMENT!r}\n"
               "f.save()")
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
        "ffmpeg -c copy remux": ffmpeg + [out],
        "plain copy (cp)": ["cp", work, out],
        "copy + fsync": ["sh", "-c", 'cp "$0" "$1" && sync "$1"', work, out],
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
    return {name: (statistics.median(w for w, _ in s), statistics.median(c for _, c in s))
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
        print(f"{'layout':<17} {'tool':<23} {'wall s':>8} {'ratio':>7} {'cpu s':>8} {'ratio':>7}")
        for layout, pristine in videos.items():
            size = os.path.getsize(pristine) / 1e6
            results = medians(tools(args.sonimage, work, out, layout == "moov in front"), pristine, work, out,
                              args.runs)
            ours, ours_cpu = results["sonimage set-mp4-tags"]
            for name, (t, c) in results.items():
                print(f"{layout:<17} {name:<23} {t:8.4f} {t / ours:6.1f}x {c:8.4f} {c / max(ours_cpu, 1e-4):6.1f}x")
            peer = min(("AtomicParsley", "mutagen", "ffmpeg -c copy remux"), key=lambda n: results[n][0])
            print(f"{layout:<17} {size:.0f} MB; fastest peer ({peer}) / sonimage: wall "
                  f"{results[peer][0] / ours:.1f}x, cpu {results[peer][1] / max(ours_cpu, 1e-4):.1f}x; "
                  f"sonimage / copy = {ours / results['plain copy (cp)'][0]:.2f}; "
                  f"sonimage / (copy + fsync) = {ours / results['copy + fsync'][0]:.2f}")
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            for name in ("work.mp4", "out.mp4"):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))


if __name__ == "__main__":
    sys.exit(main())
