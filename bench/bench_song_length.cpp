// Counting an MP3's frames to find its length (the file from SONIMAGE_BENCH_MP3; the page
// cache warm, as it is right after ffmpeg's probe has read the file).
#include "formats/mpeg/MpegAudioLength.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_MeasureMpegAudio(benchmark::State& state)
{
    const char* file = std::getenv("SONIMAGE_BENCH_MP3");
    if (!file) {
        state.SkipWithError("SONIMAGE_BENCH_MP3 names no file");
        return;
    }
    for (auto _ : state) {
        const auto length = sonimage::formats::MeasureMpegAudioFile(file);
        if (!length.Found)
            state.SkipWithError(length.Reason.c_str());
        benchmark::DoNotOptimize(length.Samples);
    }
}
BENCHMARK(BM_MeasureMpegAudio)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
