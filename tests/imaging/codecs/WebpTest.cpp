// WebP pictures load wherever pictures load: lossless ones exactly, lossy ones as libwebp
// decodes them for Pillow, animations as their first frame; damaged files are refused and
// leave the old picture.
#include "PictureFixtures.h"
#include "imaging/QVBitmap.h"
#include "imaging/codecs/WebpCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

// Makes WebP files with outside tools (cwebp, webpmux and Pillow), loads them through TQVBitmap
// and compares the pixels with a reference decoded by Pillow. Sources and results pass through a
// temporary directory that each test owns. Lossless files must match exactly and lossy ones within
// one step per channel. The last two tests cover damaged input, which must leave the bitmap alone,
// and saving, which must create no file.
void Cwebp(const std::vector<std::string>& Args)
{
    std::vector<std::string> argv = {"cwebp", "-quiet"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    const ProcessResult r = RunProcess(argv);
    // A fatal assertion needs a function returning void, and it leaves this helper, not the
    // calling test.
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

// The alpha flag of the loaded bitmap follows the file: afDefined when it carries alpha, afIgnored
// for the lossy file made from the RGB copy.
TEST(Webp, LosslessLossyAndAlphaFiles)
{
    TempDir dir;
    MakeSourcePicture(dir / "rgba.png"); // every kind of alpha
    RunPython("import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('RGB').save(sys.argv[2])",
              {(dir / "rgba.png").string(), (dir / "rgb.png").string()});
    // Without -exact, cwebp may change the colours under fully transparent pixels, and the zero
    // difference below would fail.
    Cwebp({"-lossless", "-exact", (dir / "rgba.png").string(), "-o", (dir / "lossless.webp").string()});
    Cwebp({"-q", "80", (dir / "rgb.png").string(), "-o", (dir / "lossy.webp").string()});
    Cwebp({"-q", "80", (dir / "rgba.png").string(), "-o", (dir / "lossy-alpha.webp").string()});

    TQVBitmap lossless;
    lossless.LoadFromFile(dir / "lossless.webp");
    EXPECT_EQ(lossless.AlphaFormat(), afDefined);
    EXPECT_EQ(MaxDifference(RgbaOf(lossless), DecodeWithPillow(dir / "rgba.png"), true), 0);

    const struct {
        const char* File;
        TAlphaFormat Flag;
    } cases[] = {{"lossy.webp", afIgnored}, {"lossy-alpha.webp", afDefined}};
    for (const auto& c : cases) {
        TQVBitmap bitmap;
        bitmap.LoadFromFile(dir / c.File);
        EXPECT_EQ(bitmap.AlphaFormat(), c.Flag) << c.File;
        // The reference is the lossy file as Pillow decodes it, not the source picture, so
        // compression loss does not count.
        EXPECT_LE(MaxDifference(RgbaOf(bitmap), DecodeWithPillow(dir / c.File), true), 1) << c.File;
    }
    // Through the command line as a user converts one.
    const ProcessResult r =
        RunSonimage({"resize", (dir / "lossless.webp").string(), (dir / "out.png").string(), "0", "0"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // A size of 0 by 0 keeps the picture's own size, so the output must equal the original source
    // exactly.
    EXPECT_EQ(MaxDifference(DecodeWithPillow(dir / "out.png"), DecodeWithPillow(dir / "rgba.png"), true), 0);
}

// Covers a first frame that fills the canvas and one that does not. In both, the second frame is
// plain green, so taking the wrong frame or blending the two changes the colours.
TEST(Webp, AnimationGivesItsFirstFrame)
{
    TempDir dir;
    RunPython("import sys\nfrom PIL import Image\n"
              "a = Image.new('RGB', (20, 12), (200, 30, 40))\na.paste((10, 20, 230), (0, 0, 5, 5))\n"
              "b = Image.new('RGB', (20, 12), (20, 200, 40))\n"
              "a.save(sys.argv[1], save_all=True, append_images=[b], duration=100, loop=0, lossless=True)\n"
              "a.save(sys.argv[2])",
              {(dir / "anim.webp").string(), (dir / "first.png").string()});
    TQVBitmap bitmap;
    bitmap.LoadFromFile(dir / "anim.webp");
    EXPECT_EQ(MaxDifference(RgbaOf(bitmap), DecodeWithPillow(dir / "first.png"), false), 0);

    // A first frame smaller than the canvas: the rest of the canvas is transparent.
    RunPython("import sys\nfrom PIL import Image\n"
              "Image.new('RGB', (10, 6), (200, 30, 40)).save(sys.argv[1], lossless=True)\n"
              "Image.new('RGB', (16, 10), (20, 200, 40)).save(sys.argv[2], lossless=True)",
              {(dir / "small.webp").string(), (dir / "full.webp").string()});
    // The numbers after each frame are its duration in milliseconds and its x and y offset. The 10
    // x 6 frame sits at 4,2, and the 16 x 10 one makes the canvas that large.
    const ProcessResult mux = RunProcess({"webpmux", "-frame", (dir / "small.webp").string(), "+100+4+2", "-frame",
                                          (dir / "full.webp").string(), "+100+0+0", "-loop", "0", "-o",
                                          (dir / "offset.webp").string()});
    ASSERT_EQ(mux.ExitCode, 0) << mux.Errors;
    TQVBitmap offset;
    offset.LoadFromFile(dir / "offset.webp");
    // Both frames come from RGB pictures, yet alpha is needed because the first leaves part of the
    // canvas bare.
    EXPECT_EQ(offset.AlphaFormat(), afDefined);
    // Pillow drops the alpha of a file without an alpha flag, so only the colours compare.
    const RgbaPicture pillow = DecodeWithPillow(dir / "offset.webp");
    EXPECT_EQ(pillow.Width, 16);
    EXPECT_EQ(MaxDifference(RgbaOf(offset), pillow, false), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x) {
            // The frame covers x from 4 to 4 + 10 - 1 = 13 and y from 2 to 2 + 6 - 1 = 7.
            const bool covered = x >= 4 && x < 14 && y >= 2 && y < 8;
            ASSERT_EQ(offset.ScanLine(y)[4 * x + 3], covered ? 255 : 0) << x << "," << y;
        }
}

// Each case has to throw before the bitmap is touched, so a load may replace the old picture only
// once decoding has succeeded.
TEST(Webp, DamagedFilesAreRefusedAndKeepTheOldPicture)
{
    TempDir dir;
    MakeSourcePicture(dir / "rgba.png");
    Cwebp({"-q", "80", (dir / "rgba.png").string(), "-o", (dir / "good.webp").string()});
    const std::string good = ReadFileBytes(dir / "good.webp");
    std::string lyingSize = good;
    // Byte 4 is the lowest byte of the little-endian RIFF size. The picture data stay intact, so
    // the size field alone must cause the refusal.
    lyingSize[4] = '\xF0'; // RIFF size beyond the file
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"not WebP", "RIFF\x10\0\0\0WAVEfmt "},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 30)},
        {"RIFF size past the end", lyingSize},
    };
    for (const auto& c : cases) {
        WriteFileBytes(dir / "bad.webp", c.Bytes);
        TQVBitmap bitmap;
        bitmap.SetSize(3, 2);
        // Marks one byte of the second pixel in the lower row. Finding it again shows that the
        // pixels were kept, not just the size.
        bitmap.ScanLine(1)[4] = 77;
        EXPECT_THROW(bitmap.LoadFromFile(dir / "bad.webp"), EWebPError) << c.Name;
        EXPECT_EQ(bitmap.Width(), 3) << c.Name;
        EXPECT_EQ(bitmap.ScanLine(1)[4], 77) << c.Name;
    }
}

// Saving under a .webp name neither throws nor leaves a file behind, although the name is
// recognised as WebP, whatever the case of its extension.
TEST(Webp, ReadButNeverWritten)
{
    TempDir dir;
    TQVBitmap bitmap;
    FillPattern(bitmap, 8, 8);
    bitmap.SaveToFile(dir / "out.webp");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.webp"));
    EXPECT_EQ(PictureKindOf("Photo.WEBP"), TPictureKind::WEBP);
}

} // namespace
} // namespace sonimage::test
