// Painting one tile button, style by style, against a plain 60 × 60 fillRect on the same
// painter in the same run. Each benchmark paints 10,000 times on Qt's offscreen platform.
//   build/bench/bench/bench_tile_paint
#include "controls/FlatButton.h"
#include "imaging/QVBitmap.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace sonimage::controls;

// Both the iteration count given to the tile benchmarks and the divisor in their counters, so a
// benchmark that reports us_per_paint must be registered with Iterations(kPaints) or its average
// is wrong.
constexpr int kPaints = 10000;

// Ratios use this thread's processor time, as the "CPU" column does: on a shared machine the
// wall clock also counts other programs' turns.
double ThreadMicroseconds()
{
    timespec now{};
    // Counts the calling thread only, so work handed to other threads would not show. 2 s and
    // 500,000 ns come out as 2,000,500 microseconds.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Microseconds per fillRect of 60 × 60, measured once before the tiles.
double FillRectMicroseconds()
{
    // The static is filled on the first call and later calls return the same figure, so every
    // ratio in a run shares one base.
    static const double us = [] {
        QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        const QColor colour(0x1B, 0xA1, 0xE2);
        for (int i = 0; i < 1000; ++i) // warm up
            painter.fillRect(0, 0, 60, 60, colour);
        const double start = ThreadMicroseconds();
        for (int i = 0; i < kPaints; ++i) {
            painter.fillRect(0, 0, 60, 60, colour);
            benchmark::DoNotOptimize(image.constBits());
        }
        return (ThreadMicroseconds() - start) / kPaints;
    }();
    return us;
}

void BM_FillRect60(benchmark::State& state)
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const QColor colour(0x1B, 0xA1, 0xE2);
    for (auto _ : state) {
        painter.fillRect(0, 0, 60, 60, colour);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// One row of the table in Register: the style and the state a button is put into before it is
// painted.
struct TTile {
    TFlatBtnType Type;
    TAlphaColor Background; // 0: the style's own
    bool Hovered;
    bool Down;
    bool Disabled;
};

std::unique_ptr<TFlatBtnVCL> MakeTile(const TTile& Tile)
{
    auto button = std::make_unique<TFlatBtnVCL>();
    button->SetFlatBtnType(Tile.Type);
    // 0 means no colour was asked for, so the setter is not called at all.
    if (Tile.Background)
        button->SetBgColor(Tile.Background);
    sonimage::imaging::TQVBitmap glyph;
    glyph.PNGLoadFromResource(u"TOOLENCODE");
    // The glyph becomes a square as high as the button. Only the heights are compared, so a glyph
    // that already matches is used as loaded.
    if (glyph.Height() != button->height())
        glyph.Resample(button->height(), button->height(), sonimage::imaging::rfLanczos3);
    button->SetBgBitmap(glyph);
    button->SetText(u"Encode");
    button->SetIsColorDot(true);
    button->SetDown(Tile.Down);
    button->setEnabled(!Tile.Disabled);
    // No real pointer is involved, so hovering comes from an enter event. sendEvent delivers it
    // before returning and does not take ownership, which lets the event live on the stack.
    if (Tile.Hovered) {
        const QPointF at(5, 5);
        QEnterEvent enter(at, at, at);
        QCoreApplication::sendEvent(button.get(), &enter);
    }
    return button;
}

void BM_Tile(benchmark::State& state, TTile Tile)
{
    // Taken before the clock starts, since the first call runs 11,000 fills of its own.
    const double fillUs = FillRectMicroseconds();
    auto button = MakeTile(Tile);
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // Started after the button, image and painter exist, so loading and resampling the glyph stay
    // out of the figure.
    const double start = ThreadMicroseconds();
    for (auto _ : state) {
        button->PaintTo(painter);
        benchmark::DoNotOptimize(image.constBits());
    }
    const double us = (ThreadMicroseconds() - start) / kPaints;
    state.counters["us_per_paint"] = us;
    // With 50,000 microseconds for 10,000 paints, us is 5; beside a fill of 2 microseconds the
    // ratio is 2.5.
    state.counters["x_fillRect"] = us / fillUs;
}

// The whole widget path: render() sends a paint event through the toolkit.
void BM_TileWidgetRender(benchmark::State& state)
{
    const double fillUs = FillRectMicroseconds();
    // Same type, colour and state as PaintTo/mtSmallSingle, so the difference between the two is
    // the cost of the widget path.
    auto button = MakeTile({mtSmallSingle, 0xFFE51400, false, false, false});
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    const double start = ThreadMicroseconds();
    for (auto _ : state) {
        // Passing DrawChildren alone leaves out DrawWindowBackground, which render() would
        // otherwise include by default.
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    const double us = (ThreadMicroseconds() - start) / kPaints;
    state.counters["us_per_paint"] = us;
    state.counters["x_fillRect"] = us / fillUs;
}

void Register()
{
    benchmark::RegisterBenchmark("fillRect_60x60", BM_FillRect60)->Iterations(kPaints)->Unit(benchmark::kMicrosecond);
    const struct {
        const char* Name;
        TTile Tile;
    } tiles[] = {
        {"mtSingle", {mtSingle, 0, false, false, false}},
        {"mtDouble", {mtDouble, 0, false, false, false}},
        {"mtPicture", {mtPicture, 0, false, false, false}},
        {"mtSmallSingle", {mtSmallSingle, 0xFFE51400, false, false, false}},
        {"mtSmallSingle_hovered", {mtSmallSingle, 0xFFE51400, true, false, false}},
        {"mtSmallSingle_down", {mtSmallSingle, 0xFFE51400, false, true, false}},
        {"mtSmallSingle_disabled", {mtSmallSingle, 0xFFE51400, false, false, true}},
        {"mtSmallSingle_stripes", {mtSmallSingle, kStripesColor, false, false, false}},
        {"mtSmallDouble", {mtSmallDouble, 0, false, false, false}},
        {"mtiOS", {mtiOS, 0, false, false, false}},
        {"mtSmalliOS", {mtSmalliOS, 0, false, false, false}},
        {"mtSmalliOS_disabled", {mtSmalliOS, 0, false, false, true}},
        {"mtSmalliOSDouble", {mtSmalliOSDouble, 0, false, false, false}},
    };
    // The name is copied and the tile is captured by value, so neither the temporary string nor
    // this local table has to outlive the loop.
    for (const auto& t : tiles)
        benchmark::RegisterBenchmark((std::string("PaintTo/") + t.Name).c_str(), BM_Tile, t.Tile)
            ->Iterations(kPaints)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QWidget_render/mtSmallSingle", BM_TileWidgetRender)
        ->Iterations(kPaints)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform on construction. The final 0 keeps a
    // QT_QPA_PLATFORM that is already set.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt gets an argument list of its own, so the benchmark options reach only
    // benchmark::Initialize. QApplication keeps references to both variables, so they must outlive
    // it.
    int qtArgc = 1;
    char name[] = "bench_tile_paint";
    char* qtArgv[] = {name, nullptr};
    // Widgets need a living QApplication, and the buttons are made while the benchmarks run.
    QApplication application(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
