#!/usr/bin/python3
"""Times our picture codecs against libjpeg-turbo's own djpeg/cjpeg, Pillow and ImageMagick,
on the same files and in the same run, and prints the ratios.

    bench/codecs_vs_peers.py BUILD/bench/bench_codecs [--rounds N]

Our side is bench_codecs (Google Benchmark, in process; each round's value is the mean of the
calls it makes in half a second, at least one). djpeg and cjpeg run as whole processes writing
to /dev/null, Pillow in process, ImageMagick as a process. Each round runs every tool once, ours
first in even rounds and last in odd ones, so a busy machine slows all of them alike. Prints
wall-time medians over the rounds with [min-max] and processor-time medians, the peers'
versions and threads, what each PNG encoder did (deflate level, strategy, memory level,
filters, bytes), then one line per target:
    ratio NAME VALUE TARGET        (VALUE = our median / the peer's median, lower is better)

PNG at equal work: our RGBA encoder must write deflate level 9 with all five filters chosen per
row by libpng. Pillow has no setting for its filter choice (it picks other filters, and its
data deflates faster into a larger file), so the equal-work peer is ImageMagick's PNG writer
told to use the same level, strategy and libpng's adaptive filters; the script checks that its
filtered rows are ours byte for byte, and subtracts ImageMagick's start-up and reading of the
raw input, timed alone in the same round. Exits 1 when a peer is missing.
"""
import argparse
import io
import json
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

try:
    from PIL import Image, ImageDraw, ImageFilter
    import PIL
except ImportError:
    sys.exit("peer missing: Pillow (python3-pil)")

JPEG_TARGET = 1.0
PNG_TARGET = 1.0
PEER_RUNS = 5  # process runs per round for the short peers (djpeg, cjpeg)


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
    rgba = title.convert("RGBA")
    rgba.save(os.path.join(folder, "title_1280x720.png"))
    with open(os.path.join(folder, "title_1280x720.rgba"), "wb") as f:
        f.write(rgba.tobytes())


def cpu_seconds():
    """Processor time of this process and of its finished children."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def wall_ms(fn, runs=1):
    """Mean wall and processor milliseconds of runs calls."""
    cpu = cpu_seconds()
    start = time.perf_counter()
    for _ in range(runs):
        fn()
    wall = (time.perf_counter() - start) * 1000.0 / runs
    return wall, (cpu_seconds() - cpu) * 1000.0 / runs


def run(cmd):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ours(bench, folder, out):
    env = dict(os.environ, SONIMAGE_BENCH_PICTURES=folder, SONIMAGE_BENCH_OUTPUT=out)
    text = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.5"],
                          env=env, check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(text)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = 1.0 if b["time_unit"] == "ms" else 1e-6
        results[b["run_name"].split("/")[0]] = (b["real_time"] * scale, b["cpu_time"] * scale)
    return results


def png_facts(data, bpp):
    """Deflate settings that reproduce the file's IDAT, the filter of every row, the raw rows."""
    pos, idat, width, height = 8, b"", 0, 0
    while pos + 12 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IHDR":
            width, height = struct.unpack(">II", data[pos + 8:pos + 16])
        elif kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = 1 + width * bpp
    filters = bytes(raw[y * stride] for y in range(height))
    settings = "no zlib setting reproduces it"
    for strategy, sname in ((zlib.Z_FILTERED, "filtered"), (zlib.Z_DEFAULT_STRATEGY, "default")):
        for mem in (8, 9):
            c = zlib.compressobj(9, zlib.DEFLATED, 8 + (idat[0] >> 4), mem, strategy)
            if c.compress(raw) + c.flush() == idat:
                settings = f"level 9, strategy {sname}, memory level {mem}"
    counts = " ".join(f"{name}:{filters.count(i)}" for i, name in enumerate(("none", "sub", "up", "avg", "paeth")))
    return {"settings": settings, "filters": filters, "counts": counts, "raw": raw, "bytes": len(data)}


def tool_version(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True)
    return (out.stdout + out.stderr).strip().splitlines()[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bench", help="path of bench_codecs")
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"not an executable: {bench}")
    for tool, package in (("djpeg", "libjpeg-turbo-progs"), ("cjpeg", "libjpeg-turbo-progs"),
                          ("convert", "imagemagick")):
        if not shutil.which(tool):
            sys.exit(f"peer missing: {tool} ({package})")

    samples = {}

    def add(key, value):
        samples.setdefault(key, []).append(value)

    with tempfile.TemporaryDirectory() as folder:
        make_pictures(folder)
        jpg = os.path.join(folder, "photo_4000x3000.jpg")
        ppm = os.path.join(folder, "title_1280x720.ppm")
        raw_rgba = os.path.join(folder, "title_1280x720.rgba")
        out = os.path.join(folder, "out")
        os.mkdir(out)
        title_rgb = Image.open(ppm).convert("RGB")
        title_rgba = Image.open(os.path.join(folder, "title_1280x720.png")).convert("RGBA")
        magick_in = ["convert", "-limit", "thread", "1", "-size", "1280x720", "-depth", "8", "rgba:" + raw_rgba]
        magick_png = magick_in + ["-strip", "-define", "png:compression-level=9", "-define",
                                  "png:compression-strategy=1", "-define", "png:compression-filter=5",
                                  "PNG32:" + os.path.join(out, "magick_rgba9.png")]
        pillow_png = {}

        def pil_decode():
            with Image.open(jpg) as im:
                im.load()

        def pil_png_rgba9():
            buf = io.BytesIO()
            title_rgba.save(buf, "PNG", compress_level=9)
            pillow_png["rgba9"] = buf.getvalue()

        def run_ours():
            for key, times in ours(bench, folder, out).items():
                add(("ours", key), times)

        def run_peers():
            add(("djpeg", "decode"), wall_ms(lambda: run(["djpeg", "-outfile", os.devnull, jpg]), PEER_RUNS))
            add(("cjpeg", "jpeg"), wall_ms(lambda: run(["cjpeg", "-quality", "80", "-outfile", os.devnull, ppm]),
                                           PEER_RUNS))
            add(("pillow", "decode"), wall_ms(pil_decode, 2))
            add(("pillow", "jpeg"), wall_ms(lambda: title_rgb.save(io.BytesIO(), "JPEG", quality=80), 3))
            add(("pillow", "png_rgba"), wall_ms(pil_png_rgba9))
            add(("pillow", "png_rgb"), wall_ms(lambda: title_rgb.save(io.BytesIO(), "PNG", compress_level=7)))
            start_up = wall_ms(lambda: run(magick_in + ["null:"]), 3)
            add(("magick", "start"), start_up)
            whole = wall_ms(lambda: run(magick_png))
            add(("magick", "png_rgba"), (whole[0] - start_up[0], whole[1] - start_up[1]))

        for r in range(args.rounds):
            for step in ((run_ours, run_peers) if r % 2 == 0 else (run_peers, run_ours)):
                step()

        with open(os.path.join(out, "ours_rgba9.png"), "rb") as f:
            ours_png = png_facts(f.read(), 4)
        with open(os.path.join(out, "magick_rgba9.png"), "rb") as f:
            magick = png_facts(f.read(), 4)
        pillow = png_facts(pillow_png["rgba9"], 4)

    med = statistics.median

    def wall(key):
        return [w for w, _ in samples[key]]

    def cpu(key):
        return [c for _, c in samples[key]]

    def span(key):
        v = wall(key)
        return f"{med(v):8.2f} [{min(v):.2f}-{max(v):.2f}] ({med(cpu(key)):7.2f})"

    print(f"peers: djpeg/cjpeg {tool_version(['djpeg', '-version'])}, 1 thread; Pillow {PIL.__version__} "
          f"(zlib {zlib.ZLIB_RUNTIME_VERSION}), 1 thread; {tool_version(['convert', '-version'])}, "
          "limited to 1 thread; ours: 1 thread")
    print(f"{args.rounds} rounds, alternating order; wall milliseconds, median [min-max] over the rounds, and in "
          "brackets the median processor milliseconds (steadier on a busy machine)")
    rows = [
        ("decode JPEG 4000x3000", "BM_DecodeJpeg4000x3000", ("djpeg", "decode"), "djpeg (process)"),
        ("", "BM_DecodeJpeg4000x3000", ("pillow", "decode"), "Pillow"),
        ("encode JPEG 1280x720 q80", "BM_EncodeJpeg1280x720", ("cjpeg", "jpeg"), "cjpeg (process)"),
        ("", "BM_EncodeJpeg1280x720", ("pillow", "jpeg"), "Pillow"),
        ("encode PNG RGBA 1280x720 level 9", "BM_EncodePngRgba1280x720", ("magick", "png_rgba"),
         "ImageMagick, same work"),
        ("", "BM_EncodePngRgba1280x720", ("pillow", "png_rgba"), "Pillow, own filters"),
        ("encode PNG RGB 1280x720 level 7", "BM_EncodePngRgb1280x720", ("pillow", "png_rgb"), "Pillow, own filters"),
    ]
    print(f"{'operation':34} {'ours':>36} {'peer':>36}  {'ours/peer':>9} {'(cpu)':>6}  peer")
    for label, key, peer, peer_name in rows:
        ratio = med(wall(("ours", key))) / med(wall(peer))
        cpu_ratio = med(cpu(("ours", key))) / med(cpu(peer))
        ours_text = span(("ours", key)) if label else ""
        print(f"{label:34} {ours_text:>36} {span(peer):>36}  {ratio:9.2f} ({cpu_ratio:4.2f})  {peer_name}")
    print(f"ImageMagick start-up and raw read, subtracted above: {span(('magick', 'start'))}")
    print()
    print("PNG RGBA level 9, what each encoder wrote (the deflate settings found by recompressing its IDAT):")
    for name, facts in (("ours", ours_png), ("ImageMagick", magick), ("Pillow", pillow)):
        print(f"  {name:12} {facts['bytes']:8d} bytes; {facts['settings']}; row filters {facts['counts']}")
    same_rows = magick["raw"] == ours_png["raw"]
    print(f"  ImageMagick's filtered rows {'equal' if same_rows else 'DIFFER FROM'} ours: "
          f"{'the same work apart from zlib memory level 8 or 9, a hash table size' if same_rows else 'not equal work'}")
    print(f"  Pillow's filtered rows {'equal' if pillow['raw'] == ours_png['raw'] else 'differ from'} ours "
          f"(its choice: {pillow['counts']}); Pillow has no setting for it")
    print()
    def ratio(ours_key, peer):
        return med(wall(("ours", ours_key))) / med(wall(peer)), med(cpu(("ours", ours_key))) / med(cpu(peer))

    jpeg = ratio("BM_DecodeJpeg4000x3000", ("djpeg", "decode"))
    png_pillow = ratio("BM_EncodePngRgba1280x720", ("pillow", "png_rgba"))
    png_magick = ratio("BM_EncodePngRgba1280x720", ("magick", "png_rgba"))
    print(f"  (different work, no target) png_encode_rgba9_vs_pillow_own_filters {png_pillow[0]:.2f} "
          f"(processor time {png_pillow[1]:.2f})")
    print(f"  (processor time) jpeg_decode_vs_djpeg {jpeg[1]:.2f}; png_encode_rgba9_vs_imagemagick_same_work "
          f"{png_magick[1]:.2f}")
    print(f"ratio jpeg_decode_vs_djpeg {jpeg[0]:.2f} {JPEG_TARGET}")
    if same_rows:
        print(f"ratio png_encode_rgba9_vs_imagemagick_same_work {png_magick[0]:.2f} {PNG_TARGET}")
    else:
        print("no equal-work PNG peer: ImageMagick's filtered rows differ from ours", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
