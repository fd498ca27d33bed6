#!/usr/bin/python3
"""Times our picture codecs against libjpeg-turbo's own djpeg/cjpeg and Pillow, on the same
files and in the same run, and prints the ratios.

    bench/codecs_vs_peers.py [path/to/bench_codecs]

Our side is bench_codecs (Google Benchmark, fastest of its repetitions); each peer is timed as
the fastest of several runs: djpeg and cjpeg as whole processes writing to /dev/null, Pillow
in-process. Target: decoding within 1.1x of djpeg.
"""
import io
import json
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFilter

RUNS = 9


def fastest(fn, runs=RUNS):
    fn()  # warm the caches
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def make_pictures(folder):
    # Photo-like content: smooth gradients with fine noise, so the entropy coder has real work.
    w, h = 4000, 3000
    base = Image.merge("RGB", [Image.linear_gradient("L").resize((w, h)),
                               Image.radial_gradient("L").resize((w, h)),
                               Image.linear_gradient("L").rotate(90).resize((w, h))])
    noise = Image.effect_noise((w, h), 40).convert("RGB")
    photo = Image.blend(base, noise, 0.35).filter(ImageFilter.GaussianBlur(1.2))
    photo.save(os.path.join(folder, "photo_4000x3000.jpg"), quality=90)
    title = photo.resize((1280, 720), Image.LANCZOS)
    draw = ImageDraw.Draw(title)
    for i in range(12):
        draw.rectangle([40 + i * 100, 560, 120 + i * 100, 660], fill=(255, 255, 255))
    title.save(os.path.join(folder, "title_1280x720.ppm"))
    title.convert("RGBA").save(os.path.join(folder, "title_1280x720.png"))


def ours(bench, folder):
    env = dict(os.environ, SONIMAGE_BENCH_PICTURES=folder)
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=5"],
                         env=env, check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/")[0]
        ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
        prev = results.get(name)
        if prev is None or ms < prev[0]:
            results[name] = (ms, b.get("page_faults"))
    return results


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "build-bench", "bench", "bench_codecs")
    with tempfile.TemporaryDirectory() as folder:
        make_pictures(folder)
        jpg = os.path.join(folder, "photo_4000x3000.jpg")
        ppm = os.path.join(folder, "title_1280x720.ppm")
        png = os.path.join(folder, "title_1280x720.png")
        devnull = subprocess.DEVNULL

        mine = ours(bench, folder)
        djpeg = fastest(lambda: subprocess.run(["djpeg", "-outfile", os.devnull, jpg], check=True))
        cjpeg = fastest(lambda: subprocess.run(["cjpeg", "-quality", "80", "-outfile", os.devnull, ppm],
                                               check=True, stdout=devnull))

        def pil_decode():
            with Image.open(jpg) as im:
                im.load()

        title_rgb = Image.open(ppm).convert("RGB")
        title_rgba = Image.open(png).convert("RGBA")
        pil = {
            "decode": fastest(pil_decode),
            "jpeg": fastest(lambda: title_rgb.save(io.BytesIO(), "JPEG", quality=80)),
            "png_rgba": fastest(lambda: title_rgba.save(io.BytesIO(), "PNG", compress_level=9)),
            "png_rgb": fastest(lambda: title_rgb.save(io.BytesIO(), "PNG", compress_level=7)),
        }

    rows = [
        ("decode JPEG 4000x3000", "BM_DecodeJpeg4000x3000", djpeg, pil["decode"]),
        ("encode JPEG 1280x720 q80", "BM_EncodeJpeg1280x720", cjpeg, pil["jpeg"]),
        ("encode PNG RGBA 1280x720 level 9", "BM_EncodePngRgba1280x720", None, pil["png_rgba"]),
        ("encode PNG RGB 1280x720 level 7", "BM_EncodePngRgb1280x720", None, pil["png_rgb"]),
    ]
    print(f"{'operation':34} {'ours ms':>9} {'libjpeg-turbo ms':>17} {'Pillow ms':>10} "
          f"{'ours/ljt':>9} {'ours/Pillow':>12}")
    for label, key, turbo, pillow in rows:
        ms, _ = mine[key]
        turbo_text = f"{turbo:17.2f}" if turbo else f"{'-':>17}"
        ratio_turbo = f"{ms / turbo:9.2f}" if turbo else f"{'-':>9}"
        print(f"{label:34} {ms:9.2f} {turbo_text} {pillow:10.2f} {ratio_turbo} {ms / pillow:12.2f}")
    faults = mine["BM_DecodeJpeg4000x3000"][1]
    if faults is not None:
        print(f"page faults per 4000x3000 decode into a fresh bitmap: {faults:.0f}")


if __name__ == "__main__":
    main()
