// The main window's recomposition, which every resize event runs: the 1280x720 title picture
// composed with a title, an artist and a comment, and the preview redrawn at the preview's
// size. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "app/window/ImageControl.h"
#include "app/window/MainWindow.h"
#include "project/VideoProject.h"
#include "settings/Fonts.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace sonimage;

namespace {

// State.range(0): 0 an opaque picture (what a JPEG or BMP gives), 1 a picture with alpha (a
// PNG with transparency, or no picture at all). range(1): the fit mode and range(2) the text
// colour, both chosen through the window's lists; range(3): the video size.
void BM_UpdateTitleImage(benchmark::State& State)
{
    workflow::DefaultSetup(workflow::Setup);
    workflow::Setup.Size = int32_t(State.range(3));
    workflow::Setup.FontName = u"Default";
    app::window::TFrmMain w;
    w.show();
    QApplication::processEvents();
    w.fitList->setCurrentIndex(int(State.range(1)));
    w.textColourList->setCurrentIndex(int(State.range(2)));
    // A picture to draw on: a gradient, fitted as a loaded picture would be.
    imaging::TQVBitmap& picture = w.project->FittedPicture();
    picture.SetAlphaFormat(State.range(0) == 0 ? imaging::afIgnored : imaging::afDefined);
    for (int y = 0; y < picture.Height(); ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x) {
            row[4 * x] = static_cast<uint8_t>(x);
            row[4 * x + 1] = static_cast<uint8_t>(y);
            row[4 * x + 2] = static_cast<uint8_t>(x + y);
            row[4 * x + 3] = State.range(0) == 0 ? 255 : 200;
        }
    }
    w.titleEdit->setPlainText(QStringLiteral("Night Drive\nto the Sea"));
    w.artistEdit->setText(QStringLiteral("The Band"));
    w.commentEdit->setText(QStringLiteral("Recorded live, 2024"));
    State.counters["preview_w"] = w.preview->width();
    State.counters["preview_h"] = w.preview->height();
    for (auto _ : State) {
        w.UpdateTitleImage();
        benchmark::DoNotOptimize(w.preview->Picture().constBits());
    }
}
// Alpha, fit (0 stretch, 1 contain, 2 cover), text colour (0 black, 2 auto), size index.
BENCHMARK(BM_UpdateTitleImage)
    ->Args({0, 0, 0, 0})
    ->Args({1, 0, 0, 0})
    ->Args({0, 1, 2, 0})
    ->Args({0, 2, 2, 0})
    ->Args({1, 1, 2, 0})
    ->Args({0, 1, 2, 4})
    ->Args({0, 1, 2, 6})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    workflow::InstallFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
