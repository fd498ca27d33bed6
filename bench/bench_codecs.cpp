// Picture codecs on the sizes the program meets: decoding a 4000x3000 camera JPEG into a fresh
// bitmap, and encoding a 1280x720 title picture as JPEG and as PNG. The pictures come from
// SONIMAGE_BENCH_PICTURES (made by codecs_vs_peers.py, which also times the peer tools on them);
// with SONIMAGE_BENCH_OUTPUT set, the PNG benchmarks also leave their file there, so the script
// can check that a peer did the same work.
#include "imaging/QVBitmap.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/PngCodec.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

using namespace sonimage::imaging;

std::filesystem::path Picture(const char* Name)
{
    const char* dir = std::getenv("SONIMAGE_BENCH_PICTURES");
    if (!dir)
        throw std::runtime_error("SONIMAGE_BENCH_PICTURES is not set (run codecs_vs_peers.py)");
    return std::filesystem::path(dir) / Name;
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Each round loads into a new bitmap, so the pixel buffer's first-touch cost is paid as the
// program pays it.
void BM_DecodeJpeg4000x3000(benchmark::State& State)
{
    const auto file = Picture("photo_4000x3000.jpg");
    long faults = 0;
    for (auto _ : State) {
        const long before = MinorFaults();
        TQVBitmap bitmap;
        bitmap.LoadFromFile(file);
        benchmark::DoNotOptimize(bitmap.Bits());
        faults += MinorFaults() - before;
    }
    State.counters["page_faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeJpeg4000x3000)->Unit(benchmark::kMillisecond);

TQVBitmap& Title()
{
    static TQVBitmap bitmap = [] {
        TQVBitmap b;
        b.LoadFromFile(Picture("title_1280x720.png"));
        return b;
    }();
    return bitmap;
}

void BM_EncodeJpeg1280x720(benchmark::State& State)
{
    for (auto _ : State)
        benchmark::DoNotOptimize(JpegEncode(Title(), 80));
}
BENCHMARK(BM_EncodeJpeg1280x720)->Unit(benchmark::kMillisecond);

void KeepOutput(const char* Name, const std::vector<uint8_t>& Bytes)
{
    if (const char* dir = std::getenv("SONIMAGE_BENCH_OUTPUT")) {
        std::ofstream out(std::filesystem::path(dir) / Name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
}

// The two PNG paths of SaveToFile: RGBA at level 9 with every filter, RGB at level 7 with Sub.
void BM_EncodePngRgba1280x720(benchmark::State& State)
{
    std::vector<uint8_t> png;
    for (auto _ : State)
        benchmark::DoNotOptimize(png = PngEncode(Title(), true, 9, PNG_ALL_FILTERS, ""));
    KeepOutput("ours_rgba9.png", png);
}
BENCHMARK(BM_EncodePngRgba1280x720)->Unit(benchmark::kMillisecond);

void BM_EncodePngRgb1280x720(benchmark::State& State)
{
    std::vector<uint8_t> png;
    for (auto _ : State)
        benchmark::DoNotOptimize(png = PngEncode(Title(), false, 7, PNG_FILTER_SUB, ""));
    KeepOutput("ours_rgb7.png", png);
}
BENCHMARK(BM_EncodePngRgb1280x720)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
