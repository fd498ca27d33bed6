#!/usr/bin/python3
"""Runs one of the Google Benchmark programs that compare against a bar or a baseline of
their own, with interleaved repetitions, and prints its table (median [min-max]) and its
"ratio NAME VALUE TARGET" lines (lower is better).

    bench/program_ratios.py title-update BUILD_DIR [--rounds N]
    bench/program_ratios.py title-fit BUILD_DIR [--rounds N]
    bench/program_ratios.py picture-load BUILD_DIR [--rounds N]

title-update: the window's recomposition on every resize (bench_window BM_UpdateTitleImage,
an opaque picture and one with alpha; contain and cover with the automatic text colour, also
at 1920x1080 and 1080x1920) against 8 ms, half of one frame at 60 Hz, so a resize never
drops a frame. About 25 s.
title-fit: a 4000x3000 JPEG fitted to 1920x1080 and composed (bench_title BM_FitAndCompose)
in the contain and cover modes against the stretch mode: at most twice its cost. About 20 s.
picture-load: what reading a camera JPEG as it is shown costs beside a plain decode
(bench_picture_load). Where the file asks for nothing to be done (no metadata, Exif
orientation 1, an sRGB profile), the extra cost must stay within 5 %; turning a portrait
and converting an Adobe RGB profile are real work and are only listed. About 15 s a round.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

COMPARISONS = {
    "title-update": {
        "program": "bench_window",
        "filter": "BM_UpdateTitleImage",
        "rows": {"BM_UpdateTitleImage/0/0/0/0": "opaque picture",
                 "BM_UpdateTitleImage/1/0/0/0": "picture with alpha",
                 "BM_UpdateTitleImage/0/1/2/0": "contain, automatic colour",
                 "BM_UpdateTitleImage/0/2/2/0": "cover, automatic colour",
                 "BM_UpdateTitleImage/1/1/2/0": "alpha, contain, automatic",
                 "BM_UpdateTitleImage/0/1/2/4": "1920x1080 contain, automatic",
                 "BM_UpdateTitleImage/0/1/2/6": "1080x1920 contain, automatic"},
        # name, row, baseline row (None: a fixed bar in ms), target
        "ratios": [("update_title_image_opaque_vs_8ms", "BM_UpdateTitleImage/0/0/0/0", 8.0, 1.0),
                   ("update_title_image_alpha_vs_8ms", "BM_UpdateTitleImage/1/0/0/0", 8.0, 1.0),
                   ("update_title_image_contain_auto_vs_8ms", "BM_UpdateTitleImage/0/1/2/0", 8.0, 1.0),
                   ("update_title_image_cover_auto_vs_8ms", "BM_UpdateTitleImage/0/2/2/0", 8.0, 1.0),
                   ("update_title_image_alpha_contain_auto_vs_8ms", "BM_UpdateTitleImage/1/1/2/0", 8.0, 1.0),
                   ("update_title_image_1920x1080_auto_vs_8ms", "BM_UpdateTitleImage/0/1/2/4", 8.0, 1.0),
                   ("update_title_image_1080x1920_auto_vs_8ms", "BM_UpdateTitleImage/0/1/2/6", 8.0, 1.0)],
    },
    "title-fit": {
        "program": "bench_title",
        "filter": "BM_FitAndCompose",
        "rows": {"BM_FitAndCompose/0": "stretch", "BM_FitAndCompose/1": "contain", "BM_FitAndCompose/2": "cover"},
        "ratios": [("title_fit_contain_vs_stretch", "BM_FitAndCompose/1", "BM_FitAndCompose/0", 2.0),
                   ("title_fit_cover_vs_stretch", "BM_FitAndCompose/2", "BM_FitAndCompose/0", 2.0)],
    },
    "picture-load": {
        "program": "bench_picture_load",
        "filter": "BM_Plain|BM_Shown",
        "rows": {"BM_Plain": "plain decode (no metadata read)", "BM_Shown/untagged": "shown, no metadata",
                 "BM_Shown/exif_orientation_1": "shown, Exif orientation 1",
                 "BM_Shown/srgb_profile": "shown, sRGB profile",
                 "BM_Shown/exif_orientation_6": "shown, portrait turned",
                 "BM_Shown/adobe_rgb_profile": "shown, Adobe RGB converted"},
        "ratios": [("picture_load_untagged_vs_plain", "BM_Shown/untagged", "BM_Plain", 1.05),
                   ("picture_load_exif_vs_plain", "BM_Shown/exif_orientation_1", "BM_Plain", 1.05),
                   ("picture_load_srgb_vs_plain", "BM_Shown/srgb_profile", "BM_Plain", 1.05)],
    },
}


def RowName(run_name):
    """The benchmark's name and arguments, without the option parts Google Benchmark appends."""
    return "/".join(p for p in run_name.split("/")
                    if p not in ("real_time", "process_time") and not p.startswith(("min_time:", "iterations:")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("comparison", choices=sorted(COMPARISONS))
    ap.add_argument("build")
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    c = COMPARISONS[args.comparison]
    exe = os.path.join(args.build, "bench", c["program"])
    if not os.access(exe, os.X_OK):
        sys.exit(f"build {c['program']} in {args.build} first")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
        subprocess.run([exe, f"--benchmark_filter={c['filter']}", f"--benchmark_repetitions={args.rounds}",
                        "--benchmark_enable_random_interleaving=true", f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL, env=env)
        runs = {}
        for b in json.load(open(out.name))["benchmarks"]:
            if b.get("run_type") == "iteration":
                factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
                runs.setdefault(RowName(b["run_name"]), []).append(b["real_time"] * factor)
    print(f"{c['program']}: {args.rounds} interleaved repetitions; wall ms per call")
    print(f"{'case':<34} {'median ms':>10} {'[min-max]':>17}")
    for row, label in c["rows"].items():
        if row in runs:
            t = runs[row]
            print(f"{label:<34} {statistics.median(t):10.2f} {f'[{min(t):.2f}-{max(t):.2f}]':>17}")
    for name, row, base, target in c["ratios"]:
        ours = statistics.median(runs[row])
        bar = base if isinstance(base, float) else statistics.median(runs[base])
        print(f"ratio {name} {ours / bar:.3f} {target}")


if __name__ == "__main__":
    main()
