/*
 * Loads a picture, resamples it to the given width and height and writes it in the format of the
 * output name. Arguments, extensions and the output folder are checked before the picture is read,
 * so a mistake costs no work. Usage errors are thrown as UsageError, an unreadable input returns 2
 * and an unusable output folder 1; a failed save leaves as the exception from
 * SavePictureAtomically.
 */
#include "app/cli/Commands.h"
#include "app/cli/PictureOutput.h"
#include "app/cli/Usage.h"
#include "base/Stream.h"
#include "imaging/QVBitmap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace sonimage::app::cli {
namespace {

using imaging::TResampleFilter;

// The option's spellings. The error text in RunResizeCommand lists them by hand, so a new filter
// has to be added in both places.
const std::map<std::string, TResampleFilter>& FilterNames()
{
    static const std::map<std::string, TResampleFilter> names = {
        {"none", imaging::rfNone},         {"triangle", imaging::rfTriangle}, {"hermite", imaging::rfHermite},
        {"bell", imaging::rfBell},         {"bspline", imaging::rfBSpline},   {"lanczos3", imaging::rfLanczos3},
        {"mitchell", imaging::rfMitchell}, {"nearest", imaging::rfNearest},   {"linear", imaging::rfLinear},
        {"fastlinear", imaging::rfFastLinear}, {"bilinear", imaging::rfBilinear}, {"bicubic", imaging::rfBicubic},
    };
    return names;
}

// Accepts whole numbers from -1 to 1000000 and passes 0 and -1 on unchanged for Resample to
// interpret.
int ParseSize(const std::string& Text, const char* What)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would make a good
    // number look bad.
    errno = 0;
    const long value = std::strtol(Text.c_str(), &end, 10);
    // The end pointer catches trailing text, as in "12px". Empty text needs its own test, because
    // there the end pointer also stands on a terminator. The upper limit keeps the value within
    // int.
    if (Text.empty() || *end != '\0' || errno != 0 || value < -1 || value > 1000000)
        throw UsageError(std::string("invalid ") + What + " '" + Text + "' (a number of pixels, 0 or -1)");
    return static_cast<int>(value);
}

double MillisecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

int RunResizeCommand(const CommandArgs& Args)
{
    const Arguments args = ParseArguments(Args, {"filter"}, {"time"});
    if (args.Positional.size() != 4)
        throw UsageError(UsageLine("resize"));
    const std::filesystem::path in = args.Positional[0], out = args.Positional[1];
    const int width = ParseSize(args.Positional[2], "width");
    const int height = ParseSize(args.Positional[3], "height");
    TResampleFilter filter = imaging::rfLanczos3;
    // Without the option, lanczos3 stays in force.
    if (auto name = args.Value("filter")) {
        auto it = FilterNames().find(*name);
        if (it == FilterNames().end())
            throw UsageError("unknown filter '" + *name +
                             "' (none, triangle, hermite, bell, bspline, lanczos3, mitchell, nearest, linear, "
                             "fastlinear, bilinear, bicubic)");
        filter = it->second;
    }
    // Only an unknown kind is refused for the input, so WebP passes here but not in the output
    // check that follows.
    if (imaging::PictureKindOf(in) == imaging::TPictureKind::None)
        throw UsageError("cannot read '" + in.string() +
                         "': unknown picture extension (jpg, jpeg, png, bmp, tga, psd, webp)");
    if (imaging::PictureKindOf(out) == imaging::TPictureKind::WEBP)
        throw UsageError("cannot write '" + out.string() + "': WebP is read, not written (jpg, jpeg, png, bmp, tga, psd)");
    if (imaging::PictureKindOf(out) == imaging::TPictureKind::None)
        throw UsageError("cannot write '" + out.string() + "': unknown picture extension (jpg, jpeg, png, bmp, tga, psd)");

    // Asked before loading, so that a long read and resample are not spent on a result that has
    // nowhere to go.
    if (const auto problem = OutputFolderProblem(out)) {
        std::fprintf(stderr, "sonimage resize: %s\n", problem->c_str());
        return 1;
    }

    imaging::TQVBitmap bitmap;
    auto start = std::chrono::steady_clock::now();
    try {
        bitmap.LoadFromFile(in);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage resize: cannot read '%s': %s\n", in.string().c_str(), e.what());
        return 2;
    }
    // The PSD reader refuses by leaving the picture empty rather than raising.
    if (bitmap.Empty()) {
        std::fprintf(stderr, "sonimage resize: cannot read '%s': not a picture this program reads\n",
                     in.string().c_str());
        return 2;
    }
    const double loadMs = MillisecondsSince(start);

    start = std::chrono::steady_clock::now();
    // Resamples the loaded bitmap in place; the save below writes this same object.
    bitmap.Resample(width, height, filter);
    const double resampleMs = MillisecondsSince(start);

    start = std::chrono::steady_clock::now();
    SavePictureAtomically(bitmap, out);
    const double saveMs = MillisecondsSince(start);
    // The timings go to standard error and appear only after a successful save.
    if (args.Has("time"))
        std::fprintf(stderr, "load_ms=%.3f resample_ms=%.3f save_ms=%.3f\n", loadMs, resampleMs, saveMs);
    return 0;
}

} // namespace sonimage::app::cli
