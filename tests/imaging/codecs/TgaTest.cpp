// The TGA codec: files we write, row orders, run packets across rows, the extension area.
#include "PictureFixtures.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "imaging/QVBitmap.h"
#include "imaging/codecs/TgaCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <ctime>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

// Builds TGA files byte by byte, or has the codec write them, and checks both the raw layout and
// what reading gives back. Header and Footer supply the fixed parts and the tests append pixel
// data and an extension area between them. LoadBytes sends such a string through a temporary file
// and LoadTGAFile, while other tests call ReadTGA directly to see the parameters. Le16 and Le32
// pick little-endian fields out of written files. Each test makes its own files and bitmaps, so
// the order of the tests does not matter.
uint16_t Le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }
uint32_t Le32(const std::string& s, size_t at) { return Le16(s, at) | uint32_t(Le16(s, at + 2)) << 16; }

// Bytes not set here stay zero, which means no colour map and an origin of 0,0. Descriptor bit
// 0x20 stores the top row first, 0x10 runs right to left, and the low four bits count alpha bits.
// IdLength is just the count, so a caller that passes it must append that many bytes itself.
std::string Header(int Type, int Width, int Height, int Depth, int Descriptor, int IdLength = 0)
{
    std::string h(18, '\0');
    h[0] = char(IdLength);
    h[2] = char(Type);
    h[12] = char(Width), h[13] = char(Width >> 8);
    h[14] = char(Height), h[15] = char(Height >> 8);
    h[16] = char(Depth);
    h[17] = char(Descriptor);
    return h;
}

// The footer is 26 bytes: the extension offset, four zero bytes for an absent developer directory,
// and the 18-byte signature. It must be the very end of the file, because readers look for it from
// there.
std::string Footer(uint32_t ExtensionOffset)
{
    std::string f(8, '\0');
    for (int i = 0; i < 4; ++i)
        f[i] = char(ExtensionOffset >> (8 * i));
    // The explicit length keeps the closing NUL, which belongs to the signature and would be lost
    // with a plain literal.
    return f + std::string("TRUEVISION-XFILE.\0", 18);
}

// Loads bytes through LoadTGAFile; returns the pixels as BGRA rows top first.
std::string LoadBytes(const std::string& Bytes, TQVBitmap& Bitmap, std::u16string& Author)
{
    TempDir dir;
    WriteFileBytes(dir / "t.tga", Bytes);
    LoadTGAFile(dir / "t.tga", Bitmap, Author);
    // Copying everything in one piece relies on rows lying back to back from Bits(), with the top
    // row first.
    return std::string(reinterpret_cast<const char*>(Bitmap.Bits()), Bitmap.BytesPerLine() * Bitmap.Height());
}

// Saves a 9 x 4 picture with and without alpha, checks the file at fixed offsets, then reads it
// back. Checking the bytes as well catches an error that the writer and the reader share.
TEST(TgaWrite, LayoutAndRoundTrip)
{
    TempDir dir;
    for (bool alpha : {true, false}) {
        TQVBitmap bitmap;
        if (!alpha)
            bitmap.SetAlphaFormat(afIgnored); // while empty, so no pixel is converted
        FillPattern(bitmap, 9, 4);
        const std::string pixels(reinterpret_cast<const char*>(bitmap.Bits()), 9 * 4 * 4);
        // The 51 characters exceed the 40 that the field holds, and the non-ASCII one at the end
        // falls in the part that is cut off.
        bitmap.TGA_Author = std::u16string(50, u'a') + u"é";
        bitmap.SaveToFile(dir / "a.tga");
        const std::string f = ReadFileBytes(dir / "a.tga");
        const int bpp = alpha ? 4 : 3;
        // 18 header bytes, one ID byte, then the pixels: 19 + 144 = 163 with alpha, 19 + 108 = 127
        // without.
        const size_t pixelEnd = 18 + 1 + 9 * 4 * bpp;
        ASSERT_EQ(f.size(), pixelEnd + 495 + 26);
        EXPECT_EQ(f[0], 1);               // ID length: one zero byte
        EXPECT_EQ(f[2], 2);               // uncompressed true colour
        EXPECT_EQ(uint8_t(f[16]), alpha ? 32 : 24);
        // 0x20 marks top-down rows, and 0x28 adds the count of eight alpha bits.
        EXPECT_EQ(uint8_t(f[17]), alpha ? 0x28 : 0x20);
        EXPECT_EQ(Le32(f, f.size() - 26), pixelEnd); // extension area right after the pixels
        EXPECT_EQ(f.substr(f.size() - 18), std::string("TRUEVISION-XFILE.\0", 18));
        const std::string ext = f.substr(pixelEnd, 495);
        EXPECT_EQ(Le16(ext, 0), 495);
        EXPECT_EQ(ext.substr(2, 41), std::string(40, 'a') + '\0'); // cut to 40 characters
        EXPECT_EQ(Le16(ext, 367), 12);   // 30 December 1899
        EXPECT_EQ(Le16(ext, 369), 30);
        EXPECT_EQ(Le16(ext, 371), 1899);
        // The aspect ratio is stored as 0/10000, and the reader has to turn that into 1.0, as
        // checked below.
        EXPECT_EQ(Le16(ext, 474), 0);
        EXPECT_EQ(Le16(ext, 476), 10000);
        // Pixels top row first, as stored.
        EXPECT_EQ(f.substr(19, 3), pixels.substr(0, 3));

        base::TFileStream in(dir / "a.tga", base::fmOpenRead);
        TTGAParamsVals params;
        TBitmap back;
        back.SetAlphaFormat(afDefined);
        ReadTGA(in, back, params);
        EXPECT_EQ(params.TGA_Author, std::string(40, 'a'));
        EXPECT_DOUBLE_EQ(params.TGA_AspectRatio, 1.0);
        EXPECT_DOUBLE_EQ(params.TGA_Gamma, 2.2);
        EXPECT_EQ(params.SamplesPerPixel, bpp);
        // Rounding down drops the time of day, so this compares the day alone.
        EXPECT_EQ(std::floor(params.TGA_Date), EncodeDateTime(1899, 12, 30, 0, 0, 0)); // a valid date
        for (int i = 0; i < 9 * 4; ++i) {
            EXPECT_EQ(std::memcmp(back.Bits() + 4 * i, pixels.data() + 4 * i, 3), 0);
            // A 24-bit file carries no alpha, so the reader must fill in 255 even though the
            // target bitmap has its alpha defined.
            EXPECT_EQ(back.Bits()[4 * i + 3], alpha ? uint8_t(pixels[4 * i + 3]) : 255);
        }
    }
}

// The six pixels are the same in each case, and the descriptor alone decides where they land. A
// decoder that restarted its packets at every row would lose the fourth pixel of the run.
TEST(TgaRead, RowOrdersMirroringAndRunsAcrossRows)
{
    // 3 x 2 pixels, 24 bits. Run packet of 4 (crosses into row 2), then a raw packet of 2.
    const std::string rle = std::string("\x83\x01\x02\x03", 4) + std::string("\x01\x0A\x0B\x0C\x0D\x0E\x0F", 7);
    // The packet byte 0x83 has its high bit set for a run and holds 3 + 1 = 4 pixels. Three of
    // them fill the first stored row and the fourth opens the second, followed by the two raw
    // pixels. Alpha becomes 255.
    const std::string rowA("\x01\x02\x03\xFF\x01\x02\x03\xFF\x01\x02\x03\xFF", 12);
    const std::string rowB("\x01\x02\x03\xFF\x0A\x0B\x0C\xFF\x0D\x0E\x0F\xFF", 12);
    // Mirroring shows in this row alone, since the three pixels of the other row are equal.
    const std::string rowBMirrored("\x0D\x0E\x0F\xFF\x0A\x0B\x0C\xFF\x01\x02\x03\xFF", 12);
    const struct {
        const char* Name;
        int Descriptor;
        std::string Expected;
    } cases[] = {
        {"top-down", 0x20, rowA + rowB},
        {"bottom-up", 0x00, rowB + rowA},
        {"top-down right-to-left", 0x30, rowA + rowBMirrored},
    };
    for (const auto& c : cases) {
        TQVBitmap bitmap;
        // Starting with a name proves that a file without a footer clears it.
        std::u16string author = u"old";
        EXPECT_EQ(LoadBytes(Header(10, 3, 2, 24, c.Descriptor) + rle, bitmap, author), c.Expected) << c.Name;
        EXPECT_EQ(author, u"") << c.Name; // no footer
    }
    // A 32-bit run keeps its alpha; raw pixels of a colour-mapped header are skipped first.
    std::string mapped = Header(2, 1, 1, 32, 0x28, 2);
    mapped[1] = 1, mapped[5] = 2, mapped[7] = 24; // two 3-byte map entries
    // The pixel starts at 18 + 2 + 6 = 26, after the ID and the map. A reader that skipped too
    // little would return 0x77 bytes.
    mapped += std::string("ID") + std::string(6, '\x77') + std::string("\x05\x06\x07\x40", 4);
    TQVBitmap bitmap;
    std::u16string author;
    EXPECT_EQ(LoadBytes(mapped, bitmap, author), std::string("\x05\x06\x07\x40", 4));
}

// The extension area holds the date as six 16-bit fields from offset 367: month, day, year, hour,
// minute, second. One impossible field discards the whole date, which then becomes today at
// midnight, while the other fields of the area are still used.
TEST(TgaRead, ExtensionAreaAndDateChecks)
{
    std::string image = Header(2, 1, 1, 24, 0x20) + "\x01\x02\x03";
    // The replacements keep their lengths, so the area stays 495 bytes and the later offsets hold.
    // It starts right after the 21-byte image, and the footer points there.
    auto withExtension = [&](int Month, int Day, int Year, int Hour) {
        std::string ext(495, '\0');
        ext.replace(2, 5, "Maker");
        ext.replace(379, 4, "Job!");
        const int fields[] = {Month, Day, Year, Hour, 30, 15};
        // Low byte first: 2024 is 0x07E8, stored as E8 07.
        for (int i = 0; i < 6; ++i)
            ext[367 + 2 * i] = char(fields[i]), ext[368 + 2 * i] = char(fields[i] >> 8);
        ext[471] = 9, ext[472] = 8, ext[473] = 7;
        ext[474] = 3, ext[476] = 2;  // aspect 3/2
        ext[478] = 0, ext[480] = 5;  // gamma 0/5 keeps 2.2
        return image + ext + Footer(uint32_t(image.size()));
    };
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Local time, with the clock part zero, is what a refused date has to give.
    const double today = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0);
    const struct {
        int Month, Day, Year, Hour;
        double Date;
    } cases[] = {
        {2, 29, 2024, 10, EncodeDateTime(2024, 2, 29, 10, 30, 15)},
        {2, 29, 2023, 10, today}, // no such day
        {13, 1, 2020, 0, today},  {4, 31, 2020, 0, today}, {1, 1, 2500, 0, today},
        {0, 1, 2020, 0, today},   {1, 1, 2020, 24, today},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFileBytes(dir / "t.tga", withExtension(c.Month, c.Day, c.Year, c.Hour));
        base::TFileStream in(dir / "t.tga", base::fmOpenRead);
        TTGAParamsVals params;
        TBitmap bitmap;
        ReadTGA(in, bitmap, params);
        // Dates count in days, so the tolerance is below a tenth of a second.
        EXPECT_NEAR(params.TGA_Date, c.Date, 1e-6) << c.Year << "-" << c.Month << "-" << c.Day << " " << c.Hour;
        EXPECT_EQ(params.TGA_Author, "Maker");
        EXPECT_EQ(params.TGA_ImageName, "Job!");
        EXPECT_EQ(params.TGA_Background.r, 9);
        EXPECT_EQ(params.TGA_Background.b, 7);
        EXPECT_DOUBLE_EQ(params.TGA_AspectRatio, 1.5);
        EXPECT_DOUBLE_EQ(params.TGA_Gamma, 2.2);
    }
    // An extension offset past the end of the file is ignored, not read.
    TQVBitmap bitmap;
    std::u16string author = u"x";
    // The offset is 1 GiB in a file of 47 bytes. The picture must still load, with the author
    // cleared.
    EXPECT_EQ(LoadBytes(image + Footer(1u << 30), bitmap, author), std::string("\x01\x02\x03\xFF", 4));
    EXPECT_EQ(author, u"");
}

// Two kinds of failure raise the same exception class and differ in the message. A header the
// codec does not take is "not TGA", while an acceptable header with too little data, such as 6 of
// 48 bytes, must say something else.
TEST(TgaRead, RefusedAndDamagedFiles)
{
    const struct {
        const char* Name;
        std::string Bytes;
        bool NotTga; // else: a damaged TGA
    } cases[] = {
        {"colour-mapped", Header(1, 1, 1, 24, 0) + "abc", true},
        {"grey-scale", Header(3, 1, 1, 24, 0) + "abc", true},
        {"16 bits", Header(2, 1, 1, 16, 0) + "ab", true},
        {"zero width", Header(2, 0, 1, 24, 0), true},
        {"short header", std::string(10, '\0'), true},
        {"truncated raw", Header(2, 4, 4, 24, 0) + "abcdef", false},
        {"truncated run", Header(10, 300, 300, 32, 0) + "\xFF\x01\x02\x03\x04", false},
    };
    for (const auto& c : cases) {
        TQVBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        FillPattern(bitmap, 2, 2);
        // The bitmap is 24-bit just before the load, so the 32-bit format found afterwards comes
        // from the failed load itself. The size must survive.
        bitmap.SetPixelFormat(pf24bit);
        TempDir dir;
        WriteFileBytes(dir / "t.tga", c.Bytes);
        try {
            bitmap.LoadFromFile(dir / "t.tga");
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const ETGAError& e) {
            if (c.NotTga)
                EXPECT_STREQ(e.what(), "It is not TGA File.") << c.Name;
            else
                EXPECT_STRNE(e.what(), "It is not TGA File.") << c.Name;
        }
        EXPECT_EQ(bitmap.PixelFormat(), pf32bit) << c.Name;
        EXPECT_EQ(bitmap.Width(), 2) << c.Name;
    }
}

// The check works from the current position, not from the start of the stream, and must put the
// position back whether it says yes or no.
TEST(TgaStream, IsTGAStreamRestoresThePosition)
{
    base::TMemoryStream stream;
    const std::string bytes = "xx" + Header(2, 1, 1, 24, 0) + "abc";
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(2);
    EXPECT_TRUE(IsTGAStream(stream));
    EXPECT_EQ(stream.Position(), 2);
    stream.SetPosition(0);
    // Read from here, the two extra bytes shift the header, so the image type byte is 0 instead of
    // 2.
    EXPECT_FALSE(IsTGAStream(stream));
    EXPECT_EQ(stream.Position(), 0);
}

} // namespace
} // namespace sonimage::test
