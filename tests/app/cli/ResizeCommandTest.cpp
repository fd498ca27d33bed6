// `sonimage resize`: format conversion with 0 0, filter names, timing, and clear failures
// that leave no output behind.
#include "support/TestSupport.h"
#include "support/ToolPictures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sonimage::test {
namespace {

// Pillow decodes both the source and each result, so the check does not depend on the program's
// own readers. Zero for both sizes has to keep the picture's own size, here 23 pixels wide.
TEST(ResizeCommand, ConvertsBetweenFormatsWithZeroSizes)
{
    TempDir dir;
    MakeSourcePicture(dir / "in.png");
    const RgbaPicture source = DecodeWithPillow(dir / "in.png");
    for (const char* out : {"out.bmp", "out.tga", "out.psd", "out.png", "out.jpg"}) {
        const ProcessResult r = RunSonimage({"resize", (dir / "in.png").string(), (dir / out).string(), "0", "0"});
        // Stops the test at the first failed conversion, because the decode below needs the file
        // it should have written.
        ASSERT_EQ(r.ExitCode, 0) << out << r.Errors;
        const RgbaPicture written = DecodeWithPillow(dir / out);
        EXPECT_EQ(written.Width, 23) << out;
        // The std::string is needed: comparing the const char* with the literal would compare
        // addresses, not text. JPEG is left out because it is lossy, so only its width is held to
        // the source.
        if (std::string(out) != "out.jpg") { // the colours survive every lossless format
            EXPECT_EQ(MaxDifference(written, source, false), 0) << out;
        }
    }
    // The timing figures are expected on the error stream. The leading spaces searched for below
    // require the second and third figures to stand apart from the text before them.
    const ProcessResult timed = RunSonimage(
        {"resize", (dir / "in.png").string(), (dir / "same.png").string(), "23", "13", "--filter", "bicubic", "--time"});
    EXPECT_EQ(timed.ExitCode, 0) << timed.Errors;
    EXPECT_NE(timed.Errors.find("load_ms="), std::string::npos);
    EXPECT_NE(timed.Errors.find(" resample_ms="), std::string::npos);
    EXPECT_NE(timed.Errors.find(" save_ms="), std::string::npos);
}

// A name that is only an extension is a hidden file of that format; a folder that is not
// there is said in words before anything is read.
TEST(ResizeCommand, OutputNamedByItsExtensionAlone)
{
    TempDir dir;
    MakeSourcePicture(dir / "in.png");
    // The outputs get a folder of their own, so its whole contents can be compared with an exact
    // set, without in.png.
    std::filesystem::create_directory(dir / "out dir");
    // std::filesystem::path(".jpg").extension() is empty, so a format chosen by that call alone
    // would not be found for these names. The capitals in .PNG check that case does not matter.
    for (const char* name : {".jpg", ".PNG"}) {
        const ProcessResult r = RunSonimage({"resize", (dir / "in.png").string(), (dir / "out dir" / name).string(), "0", "0"});
        ASSERT_EQ(r.ExitCode, 0) << name << ": " << r.Errors;
        EXPECT_EQ(DecodeWithPillow(dir / "out dir" / name).Width, 23) << name;
    }
    // Beside the decoder's own raw copies, nothing left over.
    EXPECT_EQ(FileNames(dir / "out dir"), (std::set<std::string>{".PNG", ".PNG.pil.rgba", ".jpg", ".jpg.pil.rgba"}));

    // A missing output folder exits with 1, unlike the unusable inputs and arguments of the next
    // test, which exit with 2.
    const ProcessResult r =
        RunSonimage({"resize", (dir / "in.png").string(), (dir / "no dir" / ".jpg").string(), "0", "0"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Errors.find("sonimage resize: cannot write '" + (dir / "no dir" / ".jpg").string() +
                            "': the folder does not exist"),
              std::string::npos) << r.Errors;
    // The text of a std::filesystem exception must not reach the user in place of the plain
    // message.
    EXPECT_EQ(r.Errors.find("filesystem error"), std::string::npos) << r.Errors;
}

TEST(ResizeCommand, FailuresExitTwoAndWriteNothing)
{
    TempDir dir;
    MakeSourcePicture(dir / "in.png");
    // This file and the PSD below begin with their format's real signature, so a look at the first
    // bytes alone would accept them; the refusal has to come from reading further.
    WriteFileBytes(dir / "broken.png", "\x89PNG\r\n\x1a\n broken");
    WriteFileBytes(dir / "refused.psd", "8BPS not really");
    // The first two entries of Args are file names and the rest is passed as written. in.gif is
    // never created, yet its row expects the extension to be named, so that check must come before
    // the reading. The unknown filter is refused even with 0 0, where no new size is asked for.
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        const char* Says;
    } cases[] = {
        {"unknown output extension", {"in.png", "out.gif", "0", "0"}, "unknown picture extension"},
        {"unknown input extension", {"in.gif", "out.png", "0", "0"}, "unknown picture extension"},
        {"WebP output", {"in.png", "out.webp", "0", "0"}, "WebP is read, not written"},
        {"missing input", {"missing.png", "out.png", "0", "0"}, "cannot read"},
        {"damaged input", {"broken.png", "out.png", "0", "0"}, "cannot read"},
        {"PSD the reader refuses", {"refused.psd", "out.png", "0", "0"}, "cannot read"},
        {"unknown filter", {"in.png", "out.png", "0", "0", "--filter", "sharpest"}, "unknown filter"},
        {"bad width", {"in.png", "out.png", "wide", "0"}, "invalid width"},
        {"missing height", {"in.png", "out.png", "10"}, "usage"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"resize"};
        // For example, {"in.png", "out.gif", "0", "0"} becomes resize, in.png and out.gif with the
        // folder in front, then 0 and 0.
        for (size_t i = 0; i < c.Args.size(); ++i)
            args.push_back(i < 2 ? (dir / c.Args[i]).string() : c.Args[i]);
        const ProcessResult r = RunSonimage(args);
        EXPECT_EQ(r.ExitCode, 2) << c.Name;
        EXPECT_NE(r.Errors.find(c.Says), std::string::npos) << c.Name << ": " << r.Errors;
        // The rows share one folder, so an output left by one row would also fail the rows after
        // it.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.Name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.gif")) << c.Name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.webp")) << c.Name;
    }
    // Every filter name is accepted (a same-size request changes nothing).
    for (const char* filter : {"none", "triangle", "hermite", "bell", "bspline", "lanczos3", "mitchell", "nearest",
                               "linear", "fastlinear", "bilinear", "bicubic"}) {
        // Each run writes to the same f.bmp. Only the exit code is checked, so this covers the
        // names and not what the filters compute.
        const ProcessResult r = RunSonimage(
            {"resize", (dir / "in.png").string(), (dir / "f.bmp").string(), "23", "13", "--filter", filter});
        EXPECT_EQ(r.ExitCode, 0) << filter << r.Errors;
    }
}

} // namespace
} // namespace sonimage::test
