// Where the readers draw the line between what a file holds and what it claims: the least
// size of a JPEG or PackBits picture is a lower bound that real files meet exactly, text
// chunks share one inflate ceiling, and data that end early are a truncated file.
#include "PictureFixtures.h"
#include "base/MemoryStream.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/PngCodec.h"
#include "imaging/codecs/PsdCodec.h"
#include "support/ByteBuilders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A grey JPEG at the least size Huffman coding allows: one-bit codes, every block a DC
// difference of 0 (and, when sequential, an immediate end of block), so a progressive DC
// scan takes exactly one bit per block and a sequential scan two.
std::string LeanestJpeg(int Width, int Height, bool Progressive, long DataBytesAdjust = 0)
{
    std::string j = "\xFF\xD8";
    j += "\xFF\xDB" + Be16(67) + std::string(1, '\0') + std::string(64, '\x01');
    j += std::string(Progressive ? "\xFF\xC2" : "\xFF\xC0") + Be16(11) + "\x08" + Be16(Height) + Be16(Width) +
         "\x01\x01\x11" + std::string(1, '\0');
    for (const char* table : {"\x00", "\x10"})
        j += "\xFF\xC4" + Be16(20) + std::string(table, 1) + "\x01" + std::string(15, '\0') + std::string(1, '\0');
    j += "\xFF\xDA" + Be16(8) + "\x01\x01" + std::string(2, '\0') + (Progressive ? '\0' : '\x3F') +
         std::string(1, '\0');
    const long blocks = long((Width + 7) / 8) * ((Height + 7) / 8);
    const long bits = Progressive ? blocks : 2 * blocks;
    j += std::string(size_t((bits + 7) / 8 + DataBytesAdjust), '\0');
    return j + "\xFF\xD9";
}

TEST(JpegLeastSize, PicturesAtTheBoundLoadAndOneByteLessIsTruncated)
{
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        const std::string lean = LeanestJpeg(2048, 1024, progressive);
        TBitmap bitmap;
        ASSERT_NO_THROW(JpegDecode(Bytes(lean), lean.size(), bitmap));
        ASSERT_EQ(bitmap.Width(), 2048);
        ASSERT_EQ(bitmap.Height(), 1024);
        for (int y : {0, 517, 1023})
            for (int x : {0, 1000, 2047})
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.ScanLine(y) + 4 * x), 3), "\x80\x80\x80");
        const std::string shortOne = LeanestJpeg(2048, 1024, progressive, -1);
        try {
            JpegDecode(Bytes(shortOne), shortOne.size(), bitmap);
            ADD_FAILURE() << "a file one byte short loaded";
        } catch (const EJPEGError& e) {
            EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
        }
        EXPECT_EQ(bitmap.Width(), 2048); // the failed load left the picture as it was
    }
}

// Arithmetic coding is legal compression with no floor: a flat picture of millions of pixels
// is a few bytes of scan data, and it loads.
TEST(JpegLeastSize, ArithmeticCodedFlatPicturesLoad)
{
    TempDir dir;
    RunConvert({"-size", "2048x1024", "xc:#808080", "-quality", "90", (dir / "flat.jpg").string()});
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-arithmetic"}, std::vector<std::string>{"-arithmetic", "-progressive"}}) {
        std::vector<std::string> argv{"jpegtran"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-outfile", (dir / "arith.jpg").string(), (dir / "flat.jpg").string()});
        ASSERT_EQ(RunProcess(argv).ExitCode, 0);
        const std::string jpg = ReadFileBytes(dir / "arith.jpg");
        ASSERT_LT(jpg.size(), 1024u);
        TBitmap bitmap;
        ASSERT_NO_THROW(JpegDecode(Bytes(jpg), jpg.size(), bitmap)) << options.size();
        ASSERT_EQ(bitmap.Width(), 2048);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.ScanLine(1023) + 4 * 2047), 3), "\x80\x80\x80");
    }
}

// Real files cut anywhere inside their image data: an error naming the truncation, for the
// sequential and the progressive layout, never a grey-padded picture.
TEST(JpegLeastSize, FilesCutInsideTheirDataAreTruncated)
{
    TempDir dir;
    RunConvert({"-size", "160x120", "plasma:red-blue", "-seed", "7", (dir / "src.png").string()});
    RunConvert({(dir / "src.png").string(), "-quality", "92", (dir / "base.jpg").string()});
    RunConvert({(dir / "src.png").string(), "-quality", "92", "-interlace", "Plane", (dir / "prog.jpg").string()});
    for (const char* name : {"base.jpg", "prog.jpg"}) {
        const std::string jpg = ReadFileBytes(dir / name);
        TBitmap whole;
        ASSERT_NO_THROW(JpegDecode(Bytes(jpg), jpg.size(), whole)) << name;
        const size_t scan = jpg.find("\xFF\xDA");
        ASSERT_NE(scan, std::string::npos);
        for (double at : {0.1, 0.5, 0.9, 0.999}) {
            const size_t cut = scan + size_t(double(jpg.size() - 2 - scan) * at);
            for (const std::string& damaged : {jpg.substr(0, cut), jpg.substr(0, cut) + "\xFF\xD9"}) {
                TBitmap bitmap;
                try {
                    JpegDecode(Bytes(damaged), damaged.size(), bitmap);
                    ADD_FAILURE() << name << " cut at " << cut << " of " << jpg.size() << " loaded";
                } catch (const EJPEGError& e) {
                    EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << name << ": " << e.what();
                }
            }
        }
    }
}

std::string Png(int Width, int Height, const std::string& Before, const std::string& After)
{
    const std::string rows(size_t(Height) * (Width + 1), '\0'); // grey, filter 0, all black
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           PngChunk("IHDR", Be32(Width) + Be32(Height) + std::string("\x08\x00\x00\x00\x00", 5)) + Before +
           PngChunk("IDAT", Deflate(rows)) + After + PngChunk("IEND", "");
}

TEST(PngLimits, CompressedZerosWithinThePixelLimitLoad)
{
    const std::string png = Png(8192, 4096, "", "");
    ASSERT_LT(png.size(), 64u << 10);
    TBitmap bitmap;
    ASSERT_NO_THROW(PngDecode(Bytes(png), png.size(), bitmap));
    ASSERT_EQ(bitmap.Width(), 8192);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.ScanLine(4095) + 4 * 8191), 4),
              std::string("\0\0\0\xFF", 4));
}

TEST(PngLimits, ChunksLongerThanTheFileAreTruncation)
{
    const std::string png = Png(4, 4, PngChunk("tEXt", "Author\0x"), "");
    const size_t text = png.find("tEXt") - 4;
    for (uint32_t claimed : {100u, 0x7FFFFFFFu}) {
        std::string damaged = png;
        damaged.replace(text, 4, Be32(claimed));
        TBitmap bitmap;
        try {
            PngDecode(Bytes(damaged), damaged.size(), bitmap);
            ADD_FAILURE() << claimed;
        } catch (const EPNGError& e) {
            EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
        }
    }
    // Without its end chunk, a file is cut short as well.
    const std::string cut = png.substr(0, png.size() - 12);
    TBitmap bitmap;
    EXPECT_THROW(PngDecode(Bytes(cut), cut.size(), bitmap), EPNGError);
}

TEST(PngLimits, TextChunksInFileOrderUnderOneInflateCeiling)
{
    using namespace std::string_literals;
    const std::string bomb = Deflate(std::string(5 << 20, 'b')); // two of these pass 8 MiB
    const std::string before = PngChunk("tEXt", "Author\0plain \xE9"s) +
                               PngChunk("zTXt", "Title\0\0"s + Deflate("zipped \xE9")) +
                               PngChunk("iTXt", "Author\0\0\0en\0Autor\0utf8 \xC3\xA9"s);
    const std::string after = PngChunk("iTXt", "Comment\0\1\0\0\0"s + Deflate("zipped utf8 \xC3\xA9")) +
                              PngChunk("zTXt", "Broken\0\0garbage"s) + PngChunk("zTXt", "Big\0\0"s + bomb) +
                              PngChunk("zTXt", "Bigger\0\0"s + bomb) + PngChunk("zTXt", "Late\0\0"s + Deflate("z")) +
                              PngChunk("tEXt", "Last\0still read"s);
    const std::string png = Png(2, 2, before, after);
    TBitmap bitmap;
    std::vector<TPngTextChunk> texts;
    ASSERT_NO_THROW(PngDecode(Bytes(png), png.size(), bitmap, &texts));
    std::vector<std::string> got;
    for (const auto& t : texts)
        got.push_back(t.Keyword + "|" + (t.Utf8 ? "u|" : "b|") + (t.Text.size() > 64 ? "long" : t.Text));
    // The damaged chunk is left out; the second bomb passes the ceiling and ends inflating,
    // while uncompressed text still arrives.
    const std::vector<std::string> expected = {
        "Author|b|plain \xE9", "Title|b|zipped \xE9", "Author|u|utf8 \xC3\xA9", "Comment|u|zipped utf8 \xC3\xA9",
        "Big|b|long", "Last|b|still read"};
    EXPECT_EQ(got, expected);
}

std::string PsdHeader(int Channels, int Width, int Height)
{
    return "8BPS" + Be16(1) + std::string(6, '\0') + Be16(Channels) + Be32(Height) + Be32(Width) + Be16(8) +
           Be16(3) + Be32(0) + Be32(0) + Be32(0) + Be16(1);
}

// A row of 300 bytes needs at least three runs (128, 128, 44): six bytes.
TEST(PsdLimits, PackBitsRowsMustBeAbleToFillTheirPicture)
{
    const std::string row = std::string("\x81\x10\x81\x10\xD5\x10", 6);
    const auto file = [&](const std::string& LastRow) {
        std::string counts, data;
        for (int i = 0; i < 3 * 2; ++i) {
            const std::string& r = i == 5 ? LastRow : row;
            counts += Be16(uint32_t(r.size()));
            data += r;
        }
        return PsdHeader(3, 300, 2) + counts + data;
    };
    const std::string good = file(row);
    base::TMemoryStream in(std::vector<uint8_t>(good.begin(), good.end()));
    TBitmap bitmap;
    ASSERT_TRUE(ReadPSD(in, bitmap));
    EXPECT_EQ(bitmap.Width(), 300);
    EXPECT_EQ(bitmap.ScanLine(1)[4 * 299], 0x10);

    const std::string lean = file(std::string("\x81\x10\x81\x10", 4)); // 256 bytes for a 300-byte row
    base::TMemoryStream leanIn(std::vector<uint8_t>(lean.begin(), lean.end()));
    EXPECT_THROW(ReadPSD(leanIn, bitmap), EPSDError);
}

} // namespace
} // namespace sonimage::test
