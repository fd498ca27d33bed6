#!/usr/bin/python3
"""What finding a song's real length costs beside the fast encode it serves, in one run.

    bench/song_length.py BUILD_DIR [--rounds N] [--seconds S]

Makes a 4-minute VBR MP3 without a Xing header (ffmpeg can only guess its length, so the
frames are counted), then takes turns: the frame count (bench_song_length, median of its
repetitions) and "sonimage encode --fast" of the same file (wall time). Prints both and
"ratio song_length_vs_fast_encode VALUE 0.02". About 5 s a round.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=240)
    args = parser.parse_args()
    sonimage = os.path.join(args.build, "src", "app", "sonimage")
    program = os.path.join(args.build, "bench", "bench_song_length")
    with tempfile.TemporaryDirectory() as tmp:
        mp3 = os.path.join(tmp, "song.mp3")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"anoisesrc=d={args.seconds}:a=0.3:r=44100", "-ac", "2", "-c:a", "libmp3lame",
                        "-q:a", "2", "-write_xing", "0", mp3], check=True)
        env = dict(os.environ, SONIMAGE_BENCH_MP3=mp3)
        count_ms, encode_ms = [], []
        for _ in range(args.rounds):
            out = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=20",
                                  "--benchmark_report_aggregates_only=true"], env=env, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
            runs = json.loads(out)["benchmarks"]
            count_ms += [r["real_time"] for r in runs if r.get("aggregate_name") == "median"]
            start = time.perf_counter()
            subprocess.run([sonimage, "encode", mp3, "--fast", "--out", os.path.join(tmp, "song.mp4")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            encode_ms.append((time.perf_counter() - start) * 1000)
        count, encode = statistics.median(count_ms), statistics.median(encode_ms)
        print(f"{args.seconds:.0f} s VBR MP3 without a header, {args.rounds} rounds, medians")
        print(f"  frame count   {count:9.2f} ms  [{min(count_ms):.2f}-{max(count_ms):.2f}]")
        print(f"  fast encode   {encode:9.2f} ms  [{min(encode_ms):.2f}-{max(encode_ms):.2f}]")
        print(f"ratio song_length_vs_fast_encode {count / encode:.4f} 0.02")


if __name__ == "__main__":
    main()
