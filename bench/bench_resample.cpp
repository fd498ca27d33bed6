// Resampling engine timings: the fit of a camera picture to the video, the live preview and
// an enlargement, each on one thread and on all of them. Page faults per call are reported
// because first touches of fresh memory cost more than the filtering on some machines.
//
// RESAMPLE_BENCH_DIR may name a folder with fit.ppm (4000x3000), preview.ppm (1280x720) and
// enlarge.ppm (640x360), so that peers can be timed on the same pictures; otherwise the
// pictures are made in memory. RESAMPLE_BENCH_SIMD=scalar|sse2|avx2|avx512vnni forces a vector level.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "imaging/resample/Resampler.h"

using namespace sonimage::imaging;

namespace {

// Binary PPM (P6, maxval 255) into BGRA with alpha 255.
bool LoadPpm(const std::string& Path, TBitmap& B)
{
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        return false;
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255)
        throw std::runtime_error("not a binary PPM: " + Path);
    B.SetSize(w, h);
    std::string row(size_t(w) * 3, '\0');
    for (int y = 0; y < h; ++y) {
        if (!in.read(row.data(), std::streamsize(row.size())))
            throw std::runtime_error("short PPM: " + Path);
        uint8_t* d = B.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            d[4 * x] = uint8_t(row[3 * x + 2]);
            d[4 * x + 1] = uint8_t(row[3 * x + 1]);
            d[4 * x + 2] = uint8_t(row[3 * x]);
            d[4 * x + 3] = 255;
        }
    }
    return true;
}

TBitmap Synthetic(int W, int H)
{
    TBitmap b;
    b.SetSize(W, H);
    std::mt19937 rng(1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = b.ScanLine(y) + 4 * x;
            p[0] = uint8_t((x * 255 / W + (rng() & 15)));
            p[1] = uint8_t((y * 255 / H + (rng() & 15)));
            p[2] = uint8_t(((x + y) * 128 / (W + H) + (rng() & 31)));
            p[3] = 255;
        }
    return b;
}

const TBitmap& Picture(const char* Name, int W, int H)
{
    static std::map<std::string, TBitmap> cache;
    auto it = cache.find(Name);
    if (it != cache.end())
        return it->second;
    TBitmap b;
    const char* dir = std::getenv("RESAMPLE_BENCH_DIR");
    if (!(dir && LoadPpm(std::string(dir) + "/" + Name + ".ppm", b)))
        b = Synthetic(W, H);
    return cache.emplace(Name, std::move(b)).first->second;
}

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Processor time of every thread of the process, in ms: steadier than wall time on a busy machine.
double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void Run(benchmark::State& State, const char* Name, int W, int H, int W2, int H2, TResampleFilter F)
{
    const TBitmap& src = Picture(Name, W, H);
    SetResampleThreadCount(int(State.range(0)));
    if (const char* level = std::getenv("RESAMPLE_BENCH_SIMD"))
        SetResampleSimdLevel(level);
    const long faults0 = MinorFaults();
    const double cpu0 = ProcessCpuMs();
    for (auto _ : State) {
        TBitmap dst; // a fresh destination per call, as ResampleInPlace makes one
        ResampleToBitmap(src, dst, W2, H2, F);
        benchmark::DoNotOptimize(dst.Bits());
    }
    State.counters["faults_per_call"] = double(MinorFaults() - faults0) / double(State.iterations());
    State.counters["cpu_ms_per_call"] = (ProcessCpuMs() - cpu0) / double(State.iterations());
    State.SetLabel(ResampleSimdLevel());
    SetResampleThreadCount(0);
}

void Fit(benchmark::State& s) { Run(s, "fit", 4000, 3000, 1280, 720, rfLanczos3); }
void Preview(benchmark::State& s) { Run(s, "preview", 1280, 720, 668, 376, rfFastLinear); }
void Enlarge(benchmark::State& s) { Run(s, "enlarge", 640, 360, 1280, 720, rfLanczos3); }

void Threads(benchmark::internal::Benchmark* b)
{
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    b->Arg(1);
    if (all > 1)
        b->Arg(all);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(Fit)->Apply(Threads);
BENCHMARK(Preview)->Apply(Threads);
BENCHMARK(Enlarge)->Apply(Threads);

BENCHMARK_MAIN();
