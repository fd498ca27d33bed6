#!/usr/bin/python3
"""What "sonimage encode" costs beyond the bare ffmpeg encode it runs, in one run.

    bench/encode_vs_ffmpeg.py --sonimage BUILD/src/app/sonimage [--rounds N] [--seconds S] [--dir DIR]

A tagged MP3 of S seconds (60 by default) and a 1280x720 picture are made first, and
"sonimage title-image" composes from them the title JPEG the job hands ffmpeg (same fit,
texts and JPEG writer), since ffmpeg decodes that picture once per frame and its content
sets the encode's cost. Each round runs, in alternating order, "sonimage encode MP3 --image
PICTURE --size 0" (start-up, settings, tag import, picture load, fit and composition, probe,
JPEG, encode, tag write, sync, rename) and the bare encode command line the job gives ffmpeg,
with that title JPEG. Prints the median
wall time with [min-max] and the processor time of each, and the ratio of the medians:
the target is that everything sonimage adds costs at most 3 % of the bare encode. Ends with
"ratio encode_vs_ffmpeg VALUE 1.03". About 40 s a round with the 60 s song.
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


def run(cmd):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    run(cmd)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def probe_duration(mp3):
    out = subprocess.run(["ffmpeg", "-nostdin", "-i", mp3], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True).stdout
    for line in out.splitlines():
        if line.startswith("  Duration: "):
            h, m, s = line[12:23].split(":")
            sec, cs = s.split(".")
            ms = (int(h) * 3600 + int(m) * 60 + int(sec)) * 1000 + int(cs) * 10
            return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
    sys.exit("no duration in the probe of " + mp3)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sonimage", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--dir")
    args = parser.parse_args()

    folder = args.dir or tempfile.mkdtemp(prefix="sonimage-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        mp3 = os.path.join(folder, "song.mp3")
        picture = os.path.join(folder, "cover.jpg")
        run(["ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", f"sine=frequency=440:duration={args.seconds}",
             "-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "3", "-metadata", "title=Bench song",
             "-metadata", "artist=Bench artist", mp3])
        run(["ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1",
             "-update", "1", picture])
        title = os.path.join(folder, "title.jpg")
        run([args.sonimage, "title-image", picture, title, "--size", "0", "--mp3", mp3])
        duration = probe_duration(mp3)
        ours_out = os.path.join(folder, "sonimage.mp4")
        bare_out = os.path.join(folder, "ffmpeg.mp4")
        ours = [args.sonimage, "encode", mp3, "--image", picture, "--size", "0", "--out", ours_out]
        bare = ["ffmpeg", "-loop", "1", "-f", "image2", "-pattern_type", "none", "-i", title, "-i", mp3,
                "-c:v", "h264", "-c:a", "mp2", "-t", duration, "-vf", "scale=1280:720", "-y", "-pix_fmt", "yuv420p",
                "-r", "29.98", bare_out]
        env_note = os.environ.get("QT_QPA_PLATFORM", "")
        print(f"{args.seconds} s MP3 at 1280x720, {args.rounds} rounds, alternating order"
              + (f", QT_QPA_PLATFORM={env_note}" if env_note else ""))
        times = {"sonimage encode": [], "bare ffmpeg": []}
        cpu = {"sonimage encode": [], "bare ffmpeg": []}
        for r in range(args.rounds):
            order = [("sonimage encode", ours), ("bare ffmpeg", bare)]
            if r % 2:
                order.reverse()
            for name, cmd in order:
                wall, used = timed(cmd)
                times[name].append(wall)
                cpu[name].append(used)
        for name in times:
            t = times[name]
            print(f"  {name:16s} {statistics.median(t):7.2f} s [{min(t):.2f}-{max(t):.2f}]"
                  f"   processor {statistics.median(cpu[name]):7.2f} s")
        ratio = statistics.median(times["sonimage encode"]) / statistics.median(times["bare ffmpeg"])
        cpu_ratio = statistics.median(cpu["sonimage encode"]) / statistics.median(cpu["bare ffmpeg"])
        print(f"  ratio sonimage/ffmpeg: wall {ratio:.3f} ({(ratio - 1) * 100:+.1f} %), "
              f"processor {cpu_ratio:.3f} ({(cpu_ratio - 1) * 100:+.1f} %); target at most +3 %")
        print(f"ratio encode_vs_ffmpeg {ratio:.3f} 1.03")
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
