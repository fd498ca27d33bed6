// The title picture: one composition at 1280x720 (copy and three texts) and one preview into
// the window's 668x189 area, which is redrawn on every resize event and must stay far below
// the 16 ms of one frame. A plain QPainter fill of 1280x720 runs beside them for scale. Then
// the fit modes compared: a 4000x3000 JPEG fitted to 1920x1080 and composed in each.
#include <benchmark/benchmark.h>

#include "app/cli/QtApplication.h"
#include "settings/Settings.h"
#include "title/TitleComposition.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <filesystem>

using namespace sonimage;
using namespace sonimage::workflow;

namespace {

imaging::TQVBitmap Picture(int Width, int Height)
{
    imaging::TQVBitmap b;
    b.SetAlphaFormat(imaging::afIgnored);
    b.SetSize(Width, Height);
    for (int y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b.ScanLine(y));
        for (int x = 0; x < Width; ++x)
            row[x] = 0xFF000000u | uint32_t((x * 255 / Width) << 16) | uint32_t((y * 255 / Height) << 8) | 0x80u;
    }
    return b;
}

void ComposeTitle(benchmark::State& State)
{
    const imaging::TQVBitmap fitted = Picture(1280, 720);
    imaging::TQVBitmap composed;
    const TSetup setup{0, kDefaultFontName};
    for (auto _ : State) {
        ComposeTitleImage(fitted, composed, setup, u"\u591C\u660E\u3051\u306E Song (Live) 2024", u"The Artist",
                          u"recorded at the hall, 12 May");
        benchmark::DoNotOptimize(composed.Bits());
    }
}

void ComposeTwoLineTitle(benchmark::State& State)
{
    const imaging::TQVBitmap fitted = Picture(1280, 720);
    imaging::TQVBitmap composed;
    const TSetup setup{0, kDefaultFontName};
    for (auto _ : State) {
        ComposeTitleImage(fitted, composed, setup, u"First line\r\nThe second line", u"The Artist",
                          u"recorded at the hall, 12 May");
        benchmark::DoNotOptimize(composed.Bits());
    }
}

void Preview(benchmark::State& State)
{
    const imaging::TQVBitmap composed = Picture(1280, 720);
    for (auto _ : State) {
        QImage surface = RenderPreview(composed, 668, 189);
        benchmark::DoNotOptimize(surface.constBits());
    }
}

// A camera-sized picture as the fit receives it: 4000x3000, written as a JPEG and read back.
const imaging::TQVBitmap& CameraPicture()
{
    static const imaging::TQVBitmap picture = [] {
        imaging::TQVBitmap b = Picture(4000, 3000);
        // Some texture, so the JPEG is not one smooth gradient.
        for (int y = 0; y < 3000; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(b.ScanLine(y));
            for (int x = 0; x < 4000; ++x)
                row[x] ^= uint32_t(((x * 7) ^ (y * 13)) & 0x1F) * 0x010101u;
        }
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "sonimage-bench-camera.jpg";
        b.SaveToFile(file);
        imaging::TQVBitmap loaded;
        LoadPictureFile(file, loaded);
        std::filesystem::remove(file);
        return loaded;
    }();
    return picture;
}

// The whole composition from the loaded picture at 1920x1080: the fit of the chosen mode
// (range(0): 0 stretch, 1 contain, 2 cover) and the three texts.
void BM_FitAndCompose(benchmark::State& State)
{
    const imaging::TQVBitmap& source = CameraPicture();
    TSetup setup{4, kDefaultFontName};
    setup.FitMode = int32_t(State.range(0));
    imaging::TQVBitmap fitted, composed;
    for (auto _ : State) {
        FitToVideoSize(source, fitted, setup);
        ComposeTitleImage(fitted, composed, setup, u"Night Drive", u"The Artist", u"recorded at the hall, 12 May");
        benchmark::DoNotOptimize(composed.Bits());
    }
}

void PeerFillRect(benchmark::State& State)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    for (auto _ : State) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0xEE, 0xEE, 0xEE));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(ComposeTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeTwoLineTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(Preview)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerFillRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitAndCompose)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const app::cli::QtApplication application;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
