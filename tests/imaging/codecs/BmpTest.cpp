// The BMP reader on hand-made files (row orders, run-length escapes, bit fields, damage)
// and the 32-bit writer's header.
#include "PictureFixtures.h"
#include "imaging/QVBitmap.h"
#include "imaging/codecs/BmpCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

// Builds small BMP files as byte strings, decodes them and compares the pixels with expectations
// worked out by hand. Bmp joins the little-endian header fields, palette or masks and pixel data,
// and Decode returns the result as BGR bytes from the top row down. One test takes files that must
// decode, one takes files that must raise, and the last checks the bytes a saved bitmap leaves on
// disk.
std::string Le16(int v) { return {char(v), char(v >> 8)}; }
// The 64-bit parameter takes size sums as well as negative heights: -2 is masked to 0xFFFE and
// 0xFFFF and comes out as FE FF FF FF.
std::string Le32(int64_t v) { return Le16(int(v & 0xFFFF)) + Le16(int((v >> 16) & 0xFFFF)); }

// BITMAPFILEHEADER + BITMAPINFOHEADER, then Extra (palette or masks), then the pixel data.
std::string Bmp(int Width, int Height, int Bits, int Compression, const std::string& Extra, const std::string& Pixels)
{
    // The pixel offset grows with Extra: 54 without any, 66 with three masks, 70 with the
    // four-entry palette. It shows where a short palette ends, since the colours-used field stays
    // 0.
    const int offset = 14 + 40 + int(Extra.size());
    return "BM" + Le32(offset + int64_t(Pixels.size())) + Le32(0) + Le32(offset) + Le32(40) + Le32(Width) +
           Le32(Height) + Le16(1) + Le16(Bits) + Le32(Compression) + Le32(int64_t(Pixels.size())) + Le32(0) + Le32(0) +
           Le32(0) + Le32(0) + Extra + Pixels;
}

std::string Decode(const std::string& File)
{
    TBitmap bitmap;
    BmpDecode(reinterpret_cast<const uint8_t*>(File.data()), File.size(), bitmap);
    EXPECT_EQ(bitmap.AlphaFormat(), afIgnored);
    std::string bgr;
    // Three of the four bytes per pixel are kept, so the expectations say nothing about the
    // fourth.
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bgr += std::string(reinterpret_cast<const char*>(bitmap.ScanLine(y) + 4 * x), 3);
    return bgr;
}

// Palette: 0 black, 1 red, 2 green, 3 blue (entries blue, green, red, reserved).
const std::string kPalette = std::string("\0\0\0\0" "\0\0\xFF\0" "\0\xFF\0\0" "\xFF\0\0\0", 16);
const std::string K("\0\0\0", 3), R("\0\0\xFF", 3), G("\0\xFF\0", 3), B("\xFF\0\0", 3);

TEST(BmpRead, RowOrdersRunLengthAndBitFields)
{
    // Uncompressed rows are padded to four bytes, and pixels that run-length data never reaches
    // keep index 0, black. In the first RLE8 case 04 01 fills the bottom row with red, 00 00 ends
    // it, and 00 03 copies 02 03 01 plus a pad byte, leaving the fourth top pixel black. In the
    // delta case 00 02 01 01 moves from x = 1 one right and one up, so green lands at x = 2 of the
    // top row.
    const struct {
        const char* Name;
        std::string File;
        std::string Expected; // BGR, top row first
    } cases[] = {
        {"8-bit bottom-up", Bmp(2, 2, 8, 0, kPalette, std::string("\x01\x02\0\0\x03\x00\0\0", 8)), B + K + R + G},
        {"8-bit top-down", Bmp(2, -2, 8, 0, kPalette, std::string("\x01\x02\0\0\x03\x00\0\0", 8)), R + G + B + K},
        {"4-bit", Bmp(3, 1, 4, 0, kPalette, std::string("\x12\x30\0\0", 4)), R + G + B},
        {"1-bit", Bmp(3, 1, 1, 0, kPalette.substr(0, 8), std::string("\xA0\0\0\0", 4)), R + K + R},
        {"RLE8 run, end of line, absolute, end", Bmp(4, 2, 8, 1, kPalette,
                                                     std::string("\x04\x01\x00\x00\x00\x03\x02\x03\x01\x00\x00\x01", 12)),
         G + B + R + K + R + R + R + R},
        {"RLE8 delta skips pixels", Bmp(3, 2, 8, 1, kPalette, std::string("\x01\x01\x00\x02\x01\x01\x01\x02\x00\x01", 10)),
         K + K + G + R + K + K},
        {"RLE4 alternating run and absolute", Bmp(4, 1, 4, 2, kPalette, std::string("\x03\x12\x00\x01\x00\x01", 6)),
         R + G + R + K},
        {"RLE4 absolute", Bmp(3, 1, 4, 2, kPalette, std::string("\x00\x03\x32\x10\x00\x01", 6)), B + G + R},
        {"16-bit 5-5-5", Bmp(2, 1, 16, 0, "", std::string("\x00\x7C\x1F\x00", 4)), R + B},
        {"16-bit 5-6-5 bit fields", Bmp(2, 1, 16, 3, Le32(0xF800) + Le32(0x07E0) + Le32(0x001F),
                                        std::string("\xE0\x07\x00\xF8", 4)),
         G + R},
        {"24-bit", Bmp(1, 1, 24, 0, "", std::string("\x01\x02\x03\x00", 4)), std::string("\x01\x02\x03", 3)},
        {"32-bit bit fields", Bmp(1, 1, 32, 3, Le32(0xFF) + Le32(0xFF00) + Le32(0xFF0000),
                                  std::string("\x01\x02\x03\x04", 4)),
         std::string("\x03\x02\x01", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.File), c.Expected) << c.Name;
}

TEST(BmpRead, DamagedFilesRaise)
{
    // Each row is 6 bytes padded to 8, so 16 bytes are exact and the truncated case lacks just one
    // padding byte. The cuts at 10 and 14 replace the pixel offset and the header size.
    const std::string good = Bmp(2, 2, 24, 0, "", std::string(16, '\x11'));
    const struct {
        const char* Name;
        std::string File;
    } cases[] = {
        {"truncated pixels", good.substr(0, good.size() - 1)},
        {"not a BMP", "GIF89a" + good.substr(6)},
        {"header size past the file", good.substr(0, 14) + Le32(4000) + good.substr(18)},
        {"zero width", Bmp(0, 2, 24, 0, "", std::string(16, '\x11'))},
        {"RLE8 at 24 bits", Bmp(2, 2, 24, 1, "", std::string(16, '\x11'))},
        {"unknown depth", Bmp(2, 2, 7, 0, "", std::string(16, '\x11'))},
        {"RLE absolute run past the data", Bmp(4, 1, 8, 1, kPalette, std::string("\x00\x09\x01", 3))},
        {"pixel offset past the file", good.substr(0, 10) + Le32(1 << 30) + good.substr(14)},
        {"too large", Bmp(100000, 100000, 24, 0, "", "")},
    };
    for (const auto& c : cases) {
        TBitmap bitmap;
        // A decoder that resized the target before failing would show in the cases that declare a
        // width of 0, 4 or 100000.
        bitmap.SetSize(2, 2);
        EXPECT_ANY_THROW(BmpDecode(reinterpret_cast<const uint8_t*>(c.File.data()), c.File.size(), bitmap)) << c.Name;
        EXPECT_EQ(bitmap.Width(), 2) << c.Name;
    }
}

TEST(BmpWrite, ThirtyTwoBitsBottomUpWithAlphaAsStored)
{
    TempDir dir;
    TQVBitmap bitmap;
    FillPattern(bitmap, 3, 2);
    bitmap.SaveToFile(dir / "a.bmp");
    const std::string f = ReadFileBytes(dir / "a.bmp");
    ASSERT_EQ(f.size(), 54u + 3 * 2 * 4);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(f.substr(28, 2), Le16(32));
    EXPECT_EQ(f.substr(30, 4), Le32(0));
    // Rows of 3 x 4 bytes need no padding, so the bottom row sits at 54 and the top row at 54 + 12
    // = 66. All four bytes of a pixel are compared, alpha included.
    EXPECT_EQ(f.substr(54, 12), std::string(reinterpret_cast<const char*>(bitmap.ScanLine(1)), 12));
    EXPECT_EQ(f.substr(66, 12), std::string(reinterpret_cast<const char*>(bitmap.ScanLine(0)), 12));
}

} // namespace
} // namespace sonimage::test
