#!/usr/bin/python3
"""Times the resampling engine against Pillow and libvips on the same pictures, in one run.

Usage: bench/resample_peers.py BENCH_RESAMPLE_EXE [ROUNDS]

Makes a photo-like 4000x3000 picture (and the 1280x720 and 640x360 ones) with Pillow, then
measures resize time only, in process. The tools take turns for ROUNDS rounds (default 5)
of 3 timings each, so that a busy machine slows all of them alike; the medians are shown.
  fit      4000x3000 -> 1280x720  rfLanczos3   vs Pillow LANCZOS, libvips reduce (lanczos3)
  preview  1280x720  -> 668x376   rfFastLinear vs Pillow BILINEAR
  enlarge  640x360   -> 1280x720  rfLanczos3   vs Pillow LANCZOS
libvips is called through its C library (ctypes) with its operation cache off, on one
thread and on all of them; Pillow has a single thread.
"""
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

CASES = {
    "fit": ((4000, 3000), (1280, 720), "Fit"),
    "preview": ((1280, 720), (668, 376), "Preview"),
    "enlarge": ((640, 360), (1280, 720), "Enlarge"),
}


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


def vips_reduce_ms(picture, bands, out_size, threads, repeats):
    mode = "RGBA" if bands == 4 else "RGB"
    raw = picture.convert(mode).tobytes()
    w, h = picture.size
    args = [sys.executable, "-c", VIPS_CHILD, str(threads), str(w), str(h), str(bands), str(out_size[0]), str(out_size[1]), str(repeats)]
    r = subprocess.run(args, input=raw, capture_output=True, check=True)
    return [tuple(float(x) for x in line.split()) for line in r.stdout.decode().splitlines()]


def ours_ms(exe, folder, repeats):
    env = dict(os.environ, RESAMPLE_BENCH_DIR=folder)
    out = subprocess.run([exe, "--benchmark_format=json", f"--benchmark_repetitions={repeats}",
                          "--benchmark_min_time=0.2"], env=env, capture_output=True, check=True)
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


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    allthreads = os.cpu_count() or 1
    rounds = repeats
    ours, pil, vips, simd = {}, {}, {}, ""
    with tempfile.TemporaryDirectory() as folder:
        pics = make_pictures(folder)
        for _ in range(rounds):
            got, simd = ours_ms(exe, folder, 3)
            for k, v in got.items():
                for field in v:
                    ours.setdefault(k, {}).setdefault(field, []).extend(v[field])
            for name, filt in (("fit", Image.LANCZOS), ("preview", Image.BILINEAR), ("enlarge", Image.LANCZOS)):
                pil.setdefault(name, []).extend(times_ms(lambda: pics[name].resize(CASES[name][1], filt), 3))
            for t in sorted({1, allthreads}):
                for bands in (3, 4):
                    vips.setdefault((t, bands), []).extend(vips_reduce_ms(pics["fit"], bands, (1280, 720), t, 3))
    med = statistics.median
    pil_cpu = {k: med(c for _, c in v) for k, v in pil.items()}
    pil = {k: med(w for w, _ in v) for k, v in pil.items()}
    vips_cpu = {k: med(c for _, c in v) for k, v in vips.items()}
    vips = {k: med(w for w, _ in v) for k, v in vips.items()}
    faults = {k: med(v["faults"]) for k, v in ours.items()}
    cpu_ms = {k: med(v["cpu"]) for k, v in ours.items()}
    ours = {k: med(v["ms"]) for k, v in ours.items()}

    cpu = open("/proc/cpuinfo").read()
    flags = next((l.split(":")[1].split() for l in cpu.splitlines() if l.startswith("flags")), [])
    model = next((l.split(":")[1].strip() for l in cpu.splitlines() if l.startswith("model name")), "?")
    print(f"processor: {model}, {allthreads} threads, vector code: {simd}; "
          f"features: {' '.join(f for f in ('sse2', 'ssse3', 'sse4_1', 'avx', 'avx2', 'fma', 'avx512f', 'avx512bw') if f in flags)}")
    print(f"medians over {rounds} rounds of 3, resize only, milliseconds: wall time, and in brackets the")
    print("processor time of all threads of the process (steadier when the machine is busy)")
    print(f"{'case':8} {'threads':>7} {'faults':>6} {'ours':>16} {'Pillow':>16} {'xPillow':>13} "
          f"{'vips 3 bands':>16} {'vips 4 bands':>16} {'xVips(3)':>13}")
    cell = lambda w, c: f"{w:7.2f} ({c:6.2f})"
    for name, (_, _, bench) in CASES.items():
        for t in sorted({1, allthreads}):
            k = (bench, t)
            if k not in ours:
                continue
            line = (f"{name:8} {t:7d} {faults[k]:6.1f} {cell(ours[k], cpu_ms[k])} {cell(pil[name], pil_cpu[name])} "
                    f"{pil[name] / ours[k]:5.1f}x ({pil_cpu[name] / cpu_ms[k]:4.1f}x)")
            if name == "fit":
                line += (f" {cell(vips[(t, 3)], vips_cpu[(t, 3)])} {cell(vips[(t, 4)], vips_cpu[(t, 4)])}"
                         f" {vips[(t, 3)] / ours[k]:5.1f}x ({vips_cpu[(t, 3)] / cpu_ms[k]:4.1f}x)")
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
