// Files written by Pillow and ImageMagick load with the pixels those tools decode, and files
// we write open in both tools with our pixels.
#include "PictureFixtures.h"
#include "imaging/QVBitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::test {
namespace {

using imaging::TQVBitmap;

// One file format to be made by an outside tool, loaded with TQVBitmap and compared with a tool's
// own decoding.
struct ToolCase {
    const char* Name;
    bool ByPillow;       // else ImageMagick writes and decodes the reference
    const char* Make;    // Pillow: Python on `im` (the RGBA source) saving to `out`; ImageMagick: options
    const char* Ext;
    int Tolerance;       // per byte
    bool AlphaKept;      // else every alpha byte must be 255
    bool ImageMagickDecodes = false; // where Pillow's reader is the one that strays
};

// Name ends up in the test's name, so it must be unique and made of letters and digits. Lossless
// 8-bit formats must match exactly; the JPEG rows allow 2 or 3 for decoder rounding, and 16-bit
// samples and RGB565 allow 1 for scaling to 8 bits.
const ToolCase kToolCases[] = {
    {"JpegBaseline", true, "im.convert('RGB').save(out, quality=90)", ".jpg", 2, false},
    {"JpegProgressive", true, "im.convert('RGB').save(out, quality=85, progressive=True)", ".jpg", 2, false},
    {"JpegGrey", true, "im.convert('L').save(out)", ".jpeg", 2, false},
    {"JpegCmyk", true, "im.convert('CMYK').save(out)", ".jpg", 3, false},
    {"PngRgb", true, "im.convert('RGB').save(out)", ".png", 0, false},
    {"PngRgba", true, "im.save(out)", ".png", 0, true},
    {"PngGrey", true, "im.convert('L').save(out)", ".png", 0, false},
    {"PngGreyAlpha", true, "im.convert('LA').save(out)", ".png", 0, true},
    {"PngOneBit", true, "im.convert('1').save(out)", ".png", 0, false},
    {"PngPaletteTrns", true, "im.convert('RGB').convert('P', palette=Image.ADAPTIVE, colors=40).save(out, transparency=5)",
     ".png", 0, true},
    {"PngInterlaced", true, "im.save(out, interlace=1)", ".png", 0, true},
    {"PngGrey16", false, "-alpha off -colorspace gray -depth 16", ".png", 1, false},
    {"PngRgb16", false, "-alpha off -depth 16", ".png", 1, false},
    {"PngRgba16", false, "-depth 16", ".png", 1, true},
    {"PngGreyTrns", false, "-alpha off -colorspace gray -transparent rgb(0,0,0) -define png:color-type=0", ".png", 0, true},
    {"Bmp1", true, "im.convert('1').save(out)", ".bmp", 0, false},
    {"Bmp4", false, "-alpha off -colors 16 -type palette BMP3:", ".bmp", 0, false},
    {"Bmp8", true, "im.convert('RGB').convert('P').save(out)", ".bmp", 0, false},
    {"Bmp8Rle", false, "-alpha off -colors 60 -type palette -compress RLE BMP3:", ".bmp", 0, false},
    {"Bmp16Rgb565", false, "-alpha off -define bmp:subtype=RGB565", ".bmp", 1, false},
    {"Bmp24", true, "im.convert('RGB').save(out)", ".bmp", 0, false},
    {"Bmp32", false, "-define bmp:format=bmp4", ".bmp", 0, false},
    {"Tga24", true, "im.convert('RGB').save(out)", ".tga", 0, false},
    {"Tga32", true, "im.save(out)", ".tga", 0, true},
    {"Tga24Rle", true, "im.convert('RGB').save(out, compression='tga_rle')", ".tga", 0, false},
    {"Tga32RleTopDown", true, "im.save(out, compression='tga_rle', orientation=1)", ".tga", 0, true},
    {"Tga32ImageMagickRle", false, "-compress RLE", ".tga", 0, true},
    {"PsdRgbRle", false, "-alpha off -compress RLE", ".psd", 0, false},
    {"PsdRgbRaw", false, "-alpha off -compress none", ".psd", 0, false},
    {"PsdRgba", false, "-compress RLE", ".psd", 0, true},
    {"PsdGrey", false, "-alpha off -colorspace gray", ".psd", 0, false},
    // Pillow shows these bits inverted; set bits are black, as ImageMagick reads them too.
    {"PsdOneBit", false, "-alpha off -monochrome -depth 1 -type bilevel", ".psd", 0, false, true},
};

class ToolFiles : public ::testing::TestWithParam<ToolCase> {};

// Makes the file with the row's tool, picks the reader to trust as reference, then compares sizes,
// colours and alpha.
TEST_P(ToolFiles, LoadWithTheToolsPixels)
{
    const ToolCase& c = GetParam();
    TempDir dir;
    const auto source = dir / "source.png";
    const auto file = dir / (std::string("picture") + c.Ext);
    MakeSourcePicture(source);
    if (c.ByPillow) {
        // Defines im and out, the two names that the Make snippets use.
        RunPython(std::string("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nout = sys.argv[2]\n") +
                      c.Make,
                  {source.string(), file.string()});
    } else {
        // The command is built as input, options, output, the order in which convert works through
        // them.
        std::vector<std::string> args = {source.string()};
        std::string options = c.Make, prefix;
        size_t start = 0;
        // Splits at spaces with no quoting, so an option in the table cannot contain a space
        // itself.
        while (start < options.size()) {
            size_t end = options.find(' ', start);
            if (end == std::string::npos)
                end = options.size();
            // A word ending in a colon is an output format and belongs in front of the file name:
            // BMP3: is held back and becomes BMP3:, then the path, in the last argument. Empty
            // words from doubled spaces are dropped.
            const std::string word = options.substr(start, end - start);
            if (!word.empty() && word.back() == ':')
                prefix = word;
            else if (!word.empty())
                args.push_back(word);
            // After the last word this moves past the end of the string, which stops the loop.
            start = end + 1;
        }
        args.push_back(prefix + file.string());
        RunConvert(args);
    }
    // ImageMagick's own reader turns its bottom-up TGA files upside down and blends the
    // colours of transparent PSD pixels; Pillow reads both as the formats say, and so do we.
    const bool pillowReads =
        !c.ImageMagickDecodes && (c.ByPillow || c.Ext == std::string(".tga") || c.Ext == std::string(".psd"));
    // PsdOneBit shows why the flag comes first: its .psd extension alone would have chosen Pillow.
    const RgbaPicture reference = pillowReads ? DecodeWithPillow(file) : DecodeWithImageMagick(file);

    TQVBitmap bitmap;
    bitmap.LoadFromFile(file);
    ASSERT_EQ(bitmap.PixelFormat(), imaging::pf32bit);
    const RgbaPicture ours = RgbaOf(bitmap);
    // A negative result stands for pictures of different size. It needs its own check, since it
    // would slip under the tolerance below.
    EXPECT_GE(MaxDifference(ours, reference, c.AlphaKept), 0) << "size differs";
    EXPECT_LE(MaxDifference(ours, reference, c.AlphaKept), c.Tolerance);
    // Where alpha is not kept, the comparison above ignored it, so the bytes are tested here and
    // must all be 255.
    if (!c.AlphaKept) {
        for (size_t i = 3; i < ours.Rgba.size(); i += 4)
            ASSERT_EQ(uint8_t(ours.Rgba[i]), 255) << "pixel " << i / 4;
    } else {
        EXPECT_EQ(bitmap.AlphaFormat(), imaging::afDefined);
    }
}

INSTANTIATE_TEST_SUITE_P(Imaging, ToolFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// What we write, both tools read back with our pixels.
struct WriteCase {
    const char* Ext;
    // Independent of AlphaInFile: the .psd row has the flag set, yet its alpha is not expected
    // back from the file.
    bool Alpha;      // the bitmap's flag is afDefined
    int Tolerance;   // lossy formats
    bool AlphaInFile;
};

// Extension and Alpha together form the test's name, so no two rows may share both.
const WriteCase kWriteCases[] = {
    {".png", true, 0, true},  {".png", false, 0, false}, {".bmp", false, 0, false},
    {".tga", true, 0, true},  {".tga", false, 0, false}, {".psd", true, 0, false},
    {".jpg", false, 2, false},
};

class WrittenFiles : public ::testing::TestWithParam<WriteCase> {};

// Saves a pattern, then has both tools decode the file and compares each result with the pixels
// that the format can carry.
TEST_P(WrittenFiles, OpenInBothToolsWithOurPixels)
{
    const WriteCase& c = GetParam();
    TempDir dir;
    const auto file = dir / (std::string("out") + c.Ext);
    TQVBitmap bitmap;
    // The other rows rely on a new bitmap starting out as afDefined.
    if (!c.Alpha)
        bitmap.SetAlphaFormat(imaging::afIgnored);
    // The pattern writes alpha below 255 even for the opaque rows, so a codec that let it through
    // would show. The odd width also tests row padding: 37 * 3 = 111 bytes, which a 24-bit BMP
    // rounds up to 112.
    FillPattern(bitmap, 37, 21);
    bitmap.SaveToFile(file);
    RgbaPicture expected = RgbaOf(bitmap);
    if (c.Ext == std::string(".jpg")) { // lossy: the tools must see what our decoder sees
        TQVBitmap decoded;
        decoded.LoadFromFile(file);
        expected = RgbaOf(decoded);
    }
    // Replaces the pattern's alpha with 255, the value a reader reports for a file without
    // transparency.
    if (!c.AlphaInFile)
        for (size_t i = 3; i < expected.Rgba.size(); i += 4)
            expected.Rgba[i] = char(255);
    for (const RgbaPicture& decoded : {DecodeWithPillow(file), DecodeWithImageMagick(file)}) {
        // PNG has its alpha compared in the opaque case too, so it must read back as 255
        // throughout; for the other formats without alpha the colours decide.
        const int diff = MaxDifference(decoded, expected, c.AlphaInFile || c.Ext == std::string(".png"));
        EXPECT_GE(diff, 0) << "size differs";
        EXPECT_LE(diff, c.Tolerance);
    }
}

// Ext + 1 skips the dot, giving names such as pngAlpha and pngOpaque.
INSTANTIATE_TEST_SUITE_P(Imaging, WrittenFiles, ::testing::ValuesIn(kWriteCases), [](const auto& info) {
    return std::string(info.param.Ext + 1) + (info.param.Alpha ? "Alpha" : "Opaque");
});

} // namespace
} // namespace sonimage::test
