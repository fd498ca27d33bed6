#!/usr/bin/python3
"""Times the resampling engine against Pillow and libvips on the same pictures, in one run.

    bench/resample_peers.py BUILD/bench/bench_resample [--rounds N]

Makes a photo-like 4000x3000 picture (and the 1280x720 and 640x360 ones) with Pillow, then
measures resize time only, in process. Each round runs every tool once (ours: a few calls of
each case through bench_resample; each peer: three calls), ours first in even rounds and
last in odd ones, so that a busy machine slows all of them alike. Prints medians over the
rounds with [min-max], then one line per target comparison:
    ratio NAME VALUE TARGET        (VALUE = our median / the peer's median, lower is better)
  fit      4000x3000 -> 1280x720  rfLanczos3   vs libvips reduce (lanczos3, 3 and 4 bands), Pillow LANCZOS
  preview  1280x720  -> 668x376   rfFastLinear vs Pillow BILINEAR
  enlarge  640x360   -> 1280x720  rfLanczos3   vs Pillow LANCZOS
libvips is called through its C library (ctypes) with its operation cache off, on one thread
and on all of them, as ours is; Pillow has a single thread. Exits 1 when a peer is missing.
"""
import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

try:
    from PIL import Image
except ImportError:
    sys.exit("peer missing: Pillow (python3-pil)")

CASES = {
    "fit": ((4000, 3000), (1280, 720), "Fit"),
    "preview": ((1280, 720), (668, 376), "Preview"),
    "enlarge": ((640, 360), (1280, 720), "Enlarge"),
}
FIT_TARGET = 0.4  # at most this share of libvips' time, 3 bands, same threads


def make_pictures(folder):
    size = CASES["fit"][0]
    mandel = Image.effect_mandelbrot(size, (-2.2, -1.2, 1.0, 1.2), 80)
    noise = Image.effect_noise(size, 48)
    grad = Image.linear_gradient("L").resize(size)
    big = Image.merge("RGB", (mandel, Image.blend(grad, noise, 0.35), Image.blend(noise, mandel, 0.5)))
    big.save(os.path.join(folder, "fit.ppm"))
    pics = {"fit": big}
    for name in ("preview", "enlarge"):
        pics[name] = big.resize(CASES[name][0], Image.LANCZOS)
        pics[name].save(os.path.join(folder, name + ".ppm"))
    return pics


def times_ms(fn, repeats):
    """Wall and processor milliseconds (all threads of this process) of each of the calls."""
    fn()
    times = []
    for _ in range(repeats):
        c0, t0 = time.process_time(), time.perf_counter()
        fn()
        times.append(((time.perf_counter() - t0) * 1000.0, (time.process_time() - c0) * 1000.0))
    return times


VIPS_CHILD = r"""
import ctypes, statistics, sys, time
threads, width, height, bands, out_w, out_h, repeats = map(int, sys.argv[1:8])
vips = ctypes.CDLL("libvips.so.42")
gobj = ctypes.CDLL("libgobject-2.0.so.0")
glib = ctypes.CDLL("libglib-2.0.so.0")
if vips.vips_init(b"peers") != 0:
    raise SystemExit("vips_init failed")
vips.vips_concurrency_set(threads)
vips.vips_version_string.restype = ctypes.c_char_p
print("version", vips.vips_version_string().decode(), vips.vips_concurrency_get())
vips.vips_cache_set_max(0)
vips.vips_image_new_from_memory.restype = ctypes.c_void_p
vips.vips_image_new_from_memory.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
vips.vips_image_write_to_memory.restype = ctypes.c_void_p
vips.vips_image_write_to_memory.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]
gobj.g_object_unref.argtypes = [ctypes.c_void_p]
glib.g_free.argtypes = [ctypes.c_void_p]
data = sys.stdin.buffer.read()
buf = ctypes.create_string_buffer(data, len(data))
img = vips.vips_image_new_from_memory(buf, len(data), width, height, bands, 0)
def run():
    out = ctypes.c_void_p()
    if vips.vips_reduce(ctypes.c_void_p(img), ctypes.byref(out), ctypes.c_double(width / out_w), ctypes.c_double(height / out_h), None) != 0:
        raise SystemExit("vips_reduce failed")
    size = ctypes.c_size_t()
    mem = vips.vips_image_write_to_memory(out, ctypes.byref(size))
    w = vips.vips_image_get_width(out)
    glib.g_free(mem)
    gobj.g_object_unref(out)
    return w
assert run() == out_w
for _ in range(repeats):
    c0, t0 = time.process_time(), time.perf_counter()
    run()
    print((time.perf_counter() - t0) * 1000.0, (time.process_time() - c0) * 1000.0)
"""


def vips_reduce_ms(picture, bands, out_size, threads, repeats, versions):
    mode = "RGBA" if bands == 4 else "RGB"
    raw = picture.convert(mode).tobytes()
    w, h = picture.size
    args = [sys.executable, "-c", VIPS_CHILD, str(threads), str(w), str(h), str(bands), str(out_size[0]),
            str(out_size[1]), str(repeats)]
    r = subprocess.run(args, input=raw, capture_output=True, check=True)
    lines = r.stdout.decode().splitlines()
    _, version, concurrency = lines[0].split()
    versions["libvips"] = version
    versions.setdefault("libvips threads", set()).add(int(concurrency))
    return [tuple(float(x) for x in line.split()) for line in lines[1:]]


def ours_ms(exe, folder, repeats):
    env = dict(os.environ, RESAMPLE_BENCH_DIR=folder)
    out = subprocess.run([exe, "--benchmark_format=json", f"--benchmark_repetitions={repeats}",
                          "--benchmark_min_time=0.1"], env=env, capture_output=True, check=True)
    data = json.loads(out.stdout)
    result, simd = {}, ""
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name, threads = b["run_name"].split("/")[:2]
        r = result.setdefault((name, int(threads)), {"ms": [], "cpu": [], "faults": []})
        r["ms"].append(b["real_time"])
        r["cpu"].append(b.get("cpu_ms_per_call", 0))
        r["faults"].append(b.get("faults_per_call", 0))
        simd = b.get("label", simd)
    return result, simd


def vips_available():
    try:
        ctypes.CDLL("libvips.so.42")
        return True
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bench", help="path of bench_resample")
    ap.add_argument("legacy_rounds", nargs="?", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    rounds = args.legacy_rounds or args.rounds
    exe = os.path.abspath(args.bench)
    if not os.access(exe, os.X_OK):
        sys.exit(f"not an executable: {exe}")
    if not vips_available():
        sys.exit("peer missing: libvips (libvips42, from libvips-tools)")
    allthreads = os.cpu_count() or 1
    thread_counts = sorted({1, allthreads})
    # Per round, one value per tool and case: the median of that round's calls.
    ours, pil, vips, simd, versions = {}, {}, {}, "", {}
    med = statistics.median
    with tempfile.TemporaryDirectory() as folder:
        pics = make_pictures(folder)

        def run_ours():
            nonlocal simd
            got, simd = ours_ms(exe, folder, 3)
            for k, v in got.items():
                r = ours.setdefault(k, {"ms": [], "cpu": [], "faults": []})
                for field in v:
                    r[field].append(med(v[field]))

        def run_peers():
            for name, filt in (("fit", Image.LANCZOS), ("preview", Image.BILINEAR), ("enlarge", Image.LANCZOS)):
                t = times_ms(lambda: pics[name].resize(CASES[name][1], filt), 3)
                pil.setdefault(name, []).append((med(w for w, _ in t), med(c for _, c in t)))
            for threads in thread_counts:
                for bands in (3, 4):
                    t = vips_reduce_ms(pics["fit"], bands, (1280, 720), threads, 3, versions)
                    vips.setdefault((threads, bands), []).append((med(w for w, _ in t), med(c for _, c in t)))

        for r in range(rounds):
            for step in ((run_ours, run_peers) if r % 2 == 0 else (run_peers, run_ours)):
                step()

    def span(values):
        return f"{med(values):7.2f} [{min(values):.2f}-{max(values):.2f}]"

    cpu = open("/proc/cpuinfo").read()
    flags = next((l.split(":")[1].split() for l in cpu.splitlines() if l.startswith("flags")), [])
    model = next((l.split(":")[1].strip() for l in cpu.splitlines() if l.startswith("model name")), "?")
    features = ("sse2", "avx2", "avx512f", "avx512bw", "avx512vl", "avx512_vnni")
    print(f"processor: {model}, {allthreads} threads; features: {' '.join(f for f in features if f in flags)}")
    import PIL
    print(f"ours: bench_resample, vector code {simd}, threads {'/'.join(map(str, thread_counts))}; "
          f"Pillow {PIL.__version__}, 1 thread; libvips {versions.get('libvips', '?')}, threads "
          f"{'/'.join(map(str, sorted(versions.get('libvips threads', []))))} (vips_concurrency_get)")
    print(f"{rounds} rounds, alternating order; resize only, wall milliseconds: median [min-max] over the "
          "rounds (each round's value the median of its calls); processor ms of all threads in brackets")
    print(f"{'case':8} {'thr':>3} {'ours':>24} {'cpu':>7} {'Pillow':>24} {'vips 3 bands':>24} {'cpu':>8} "
          f"{'vips 4 bands':>24}")
    ratios = []
    for name, (_, _, bench) in CASES.items():
        for t in thread_counts:
            k = (bench, t)
            if k not in ours:
                continue
            o = ours[k]
            line = f"{name:8} {t:3d} {span(o['ms']):>24} ({med(o['cpu']):5.2f})"
            line += f" {span([w for w, _ in pil[name]]):>24}" if t == 1 else f" {'-':>24}"
            if name == "fit":
                v3, v4 = [w for w, _ in vips[(t, 3)]], [w for w, _ in vips[(t, 4)]]
                v3cpu = med(c for _, c in vips[(t, 3)])
                line += f" {span(v3):>24} ({v3cpu:6.2f}) {span(v4):>24}"
                ratios.append((f"resample_fit_{t}t_vs_vips_3band", med(o["ms"]) / med(v3), FIT_TARGET))
                ratios.append((f"resample_fit_{t}t_vs_vips_3band_processor_time", med(o["cpu"]) / v3cpu, None))
                ratios.append((f"resample_fit_{t}t_vs_vips_4band", med(o["ms"]) / med(v4), None))
            print(line)
        if name != "fit":
            ratios.append((f"resample_{name}_1t_vs_pillow", med(ours[(bench, 1)]["ms"]) / med(w for w, _ in pil[name]), None))
    print()
    for name, value, target in ratios:
        if target is None:
            print(f"  (no target) {name} {value:.2f}")
    for name, value, target in ratios:
        if target is not None:
            print(f"ratio {name} {value:.2f} {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
