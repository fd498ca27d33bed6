// The PSD codec: the PackBits packer, the file we write, and what the reader takes or refuses.
#include "PictureFixtures.h"
#include "imaging/QVBitmap.h"
#include "imaging/codecs/PsdCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

// Tests the PSD codec from the single packed row up to whole files. Rows are packed and unpacked
// against known bytes, a saved picture is checked section by section and loaded again, and RawPsd
// builds files the writer does not produce, to probe the reader. The reader has two ways to say
// no: LoadPSDFile returns false for a kind of file it does not take and raises for a damaged or
// oversized one. In the refused and damaged cases the target bitmap must keep its size.
std::string Be16(int v) { return {char(v >> 8), char(v)}; }
std::string Be32(uint32_t v) { return Be16(int(v >> 16)) + Be16(int(v & 0xFFFF)); }

// Wraps PackBitsRow in strings, so rows with zero bytes can be compared directly with the expected
// text.
std::string Packed(const std::string& Row)
{
    const std::vector<uint8_t> p = PackBitsRow(reinterpret_cast<const uint8_t*>(Row.data()), Row.size());
    return std::string(p.begin(), p.end());
}

TEST(PsdPackBits, RowsPackAsTheWriterPacksThem)
{
    std::string literal128, literal130;
    // The values 0, 2, ... 250, 1, 3, 5, 7 never repeat side by side, so the packer finds no run.
    // The last two go to literal130, which gets the first 128 put in front after the loop.
    for (int i = 0; i < 130; ++i)
        (i < 128 ? literal128 : literal130) += char(i * 2 % 251);
    literal130 = literal128 + literal130;
    // A count byte n from 0 to 127 announces n + 1 literal bytes, a negative one 1 - n copies of
    // the next byte. So F7, which is -9, means ten copies, and 300 equal bytes become 128 + 128 +
    // 44, written as 81, 81 and D5. Three equal bytes at the start stay in the literal, while four
    // alone become a run.
    const struct {
        const char* Name;
        std::string Row, Packed;
    } cases[] = {
        {"ten equal", std::string(10, 'a'), "\xF7" "a"},
        {"three equal then five different", "aaabcdef", "\x07" "aaabcdef"},
        {"300 of one value", std::string(300, 'z'), "\x81z\x81z\xD5z"},
        {"literal then run", "xyzzzzzz", "\x01xy\xFBz"},
        {"128 literal bytes", literal128, "\x7F" + literal128},
        {"130 literal bytes", literal130, "\x7F" + literal128 + "\x01" + literal130.substr(128)},
        {"four equal", "qqqq", "\xFDq"},
        {"one byte", "k", std::string("\x00k", 2)},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Packed(c.Row), c.Packed) << c.Name;
        std::string back(c.Row.size(), '\0');
        // Unpacks the expected bytes, not the packer's output, so a packer failure does not hide
        // whether the reader's side works.
        UnpackBitsRow(reinterpret_cast<const uint8_t*>(c.Packed.data()), c.Packed.size(),
                      reinterpret_cast<uint8_t*>(back.data()), back.size());
        EXPECT_EQ(back, c.Row) << c.Name;
    }
    // Runs past the row are cut, never written beyond it; -128 is skipped.
    std::string row(4, '\0');
    // 80 is skipped, F0 asks for 17 copies of q where the row holds 4, and 7F announces 128
    // literal bytes with only 8 left in the input.
    const std::string wild("\x80\xF0q\x7F" "abcdefgh", 12);
    UnpackBitsRow(reinterpret_cast<const uint8_t*>(wild.data()), wild.size(), reinterpret_cast<uint8_t*>(row.data()),
                  row.size());
    EXPECT_EQ(row, "qqqq");
}

TEST(PsdWrite, SectionsAndRoundTrip)
{
    TempDir dir;
    TQVBitmap bitmap;
    FillPattern(bitmap, 300, 3);
    const TBitmap original = bitmap;
    ASSERT_TRUE(SavePSDFile(dir / "a.psd", bitmap));
    const std::string f = ReadFileBytes(dir / "a.psd");
    // The header is 26 bytes with the height, 3, before the width, 300. The final fields are 8
    // bits per channel and colour mode 3, RGB.
    EXPECT_EQ(f.substr(0, 26), "8BPS" + Be16(1) + std::string(6, '\0') + Be16(3) + Be32(3) + Be32(300) + Be16(8) +
                                   Be16(3));
    EXPECT_EQ(f.substr(26, 4), Be32(0));  // colour mode data
    EXPECT_EQ(f.substr(30, 4), Be32(28)); // image resources
    // The one resource is the resolution: 0x012C0000 is 300.0 in 16.16 fixed point, in pixels per
    // inch, and is not taken from the picture's width of 300. Twelve bytes of resource header and
    // 16 of data make the 28 above.
    EXPECT_EQ(f.substr(34, 28), "8BIM" + Be16(1005) + Be16(0) + Be32(16) + Be32(0x012C0000) + Be16(1) + Be16(1) +
                                    Be32(0x012C0000) + Be16(1) + Be16(1));
    EXPECT_EQ(f.substr(62, 4), Be32(0)); // layer and mask information
    EXPECT_EQ(f.substr(66, 2), Be16(1)); // PackBits
    // Nine byte counts (three channels of three rows), then the rows; the first is the red
    // channel of the top row.
    uint32_t total = 0;
    // The casts matter where char is signed: a count byte of 0x80 or more would otherwise be
    // sign-extended and spoil the sum. The table takes 18 bytes, so the packed rows begin at 68 +
    // 18 = 86.
    for (int i = 0; i < 9; ++i)
        total += uint8_t(f[68 + 2 * i]) << 8 | uint8_t(f[69 + 2 * i]);
    EXPECT_EQ(f.size(), 68 + 18 + total);
    std::string red;
    for (int x = 0; x < 300; ++x)
        red += char(original.ScanLine(0)[4 * x + 2]);
    EXPECT_EQ(f.substr(86, Packed(red).size()), Packed(red));

    TQVBitmap back;
    // Set to the other value first, so that afDefined afterwards can only come from loading.
    back.SetAlphaFormat(afIgnored);
    ASSERT_TRUE(LoadPSDFile(dir / "a.psd", back));
    EXPECT_EQ(back.AlphaFormat(), afDefined);
    ASSERT_EQ(back.Width(), 300);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 300; ++x) {
            ASSERT_EQ(std::memcmp(back.ScanLine(y) + 4 * x, original.ScanLine(y) + 4 * x, 3), 0);
            // The file holds three channels and no alpha, so the reader has to fill in opaque.
            ASSERT_EQ(back.ScanLine(y)[4 * x + 3], 255);
        }
}

// A raw (uncompressed) PSD of the given header fields and channel rows.
std::string RawPsd(int Channels, int Height, int Width, int Depth, int Mode, const std::string& Data,
                   int Compression = 0)
{
    // The colour mode length sits at 26 and the resource length at 30, both 0; tests overwrite
    // them by these offsets. The layer section holds four dummy bytes, so a reader that does not
    // skip it by its length takes "ab" for the compression.
    return "8BPS" + Be16(1) + std::string(6, '\0') + Be16(Channels) + Be32(uint32_t(Height)) + Be32(uint32_t(Width)) +
           Be16(Depth) + Be16(Mode) + Be32(0) + Be32(0) + Be32(4) + "abcd" + Be16(Compression) + Data;
}

TEST(PsdRead, ModesChannelsAndRefusals)
{
    const std::string white = "\xFF\xFF\xFF\xFF";
    const std::string black = std::string("\x00\x00\x00\xFF", 4);
    // Data is planar: 01 02 03 04 05 06 is red 1 2, green 3 4, blue 5 6, so the first pixel is 05
    // 03 01 in BGRA. In bitmap mode 0x40 has its second-highest bit set, which makes the second
    // pixel black. The PackBits case has row counts 2, 3 and 3, and FF 01 unpacks to two red bytes
    // of 1.
    const struct {
        const char* Name;
        std::string File;
        bool Accepted;
        std::string Pixels; // BGRA of the 2 x 1 picture
    } cases[] = {
        {"bitmap mode: set bits black", RawPsd(1, 1, 2, 1, 0, "\x40"), true, white + black},
        {"grey", RawPsd(1, 1, 2, 8, 1, "\x10\x20"), true, std::string("\x10\x10\x10\xFF\x20\x20\x20\xFF")},
        {"grey with alpha", RawPsd(2, 1, 2, 8, 1, std::string("\x10\x20\x80\x00", 4)), true,
         std::string("\x10\x10\x10\x80\x20\x20\x20\x00", 8)},
        {"rgb", RawPsd(3, 1, 2, 8, 3, "\x01\x02\x03\x04\x05\x06"), true,
         std::string("\x05\x03\x01\xFF\x06\x04\x02\xFF")},
        {"rgb with alpha, fifth channel ignored", RawPsd(5, 1, 2, 8, 3, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"),
         true, std::string("\x05\x03\x01\x07\x06\x04\x02\x08")},
        {"rgb packbits", RawPsd(3, 1, 2, 8, 3, Be16(2) + Be16(3) + Be16(3) + "\xFF\x01\x01\x03\x04" + "\x01\x05\x06",
                                1),
         true, std::string("\x05\x03\x01\xFF\x06\x04\x01\xFF")},
        {"16-bit", RawPsd(3, 1, 2, 16, 3, std::string(12, '\x01')), false, ""},
        {"cmyk", RawPsd(4, 1, 2, 8, 4, std::string(8, '\x01')), false, ""},
        {"indexed", RawPsd(1, 1, 2, 8, 2, "\x01\x02"), false, ""},
        {"deflate", RawPsd(3, 1, 2, 8, 3, std::string(6, '\x01'), 2), false, ""},
        {"deflate with prediction", RawPsd(3, 1, 2, 8, 3, std::string(6, '\x01'), 3), false, ""},
        {"rgb at one bit", RawPsd(3, 1, 2, 1, 3, "\x01\x02\x03"), false, ""},
        {"version 2", "8BPS" + Be16(2) + RawPsd(1, 1, 2, 8, 1, "\x10\x20").substr(6), false, ""},
        {"colour mode data", RawPsd(1, 1, 2, 8, 1, "ab").replace(26, 4, Be32(2) + "zz"), false, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFileBytes(dir / "a.psd", c.File);
        TQVBitmap bitmap;
        FillPattern(bitmap, 3, 3);
        bool accepted = false;
        // An unsupported file must be refused by the return value, so an exception is reported as
        // a failure under the case's name and the loop goes on.
        try {
            accepted = LoadPSDFile(dir / "a.psd", bitmap);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.Name << ": " << e.what();
        }
        EXPECT_EQ(accepted, c.Accepted) << c.Name;
        if (c.Accepted)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.Bits()), 8), c.Pixels) << c.Name;
        else
            EXPECT_EQ(bitmap.Width(), 3) << c.Name;
    }
}

TEST(PsdRead, DamagedFilesRaiseWithoutTouchingThePicture)
{
    // Each file promises more than it holds: 3 x 4 x 4 = 48 raw bytes against 2, a table of 300
    // two-byte counts against one, and a row of 900 bytes against 2. The last file stops right
    // after the colour mode length.
    const struct {
        const char* Name;
        std::string File;
    } cases[] = {
        {"raw rows missing", RawPsd(3, 4, 4, 8, 3, "\x01\x02")},
        {"count table missing", RawPsd(3, 100, 4, 8, 3, Be16(2), 1)},
        {"counts past the end", RawPsd(1, 1, 2, 8, 1, Be16(900) + "\x01\x05", 1)},
        {"resources past the end", RawPsd(1, 1, 2, 8, 1, "\x10\x20").replace(30, 4, Be32(1u << 30))},
        {"header only", RawPsd(1, 1, 2, 8, 1, "").substr(0, 30)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFileBytes(dir / "a.psd", c.File);
        TQVBitmap bitmap;
        FillPattern(bitmap, 3, 3);
        EXPECT_THROW(LoadPSDFile(dir / "a.psd", bitmap), EPSDError) << c.Name;
        EXPECT_EQ(bitmap.Width(), 3) << c.Name;
    }
    // A picture too large to hold is refused before its pixels are allocated.
    TempDir dir;
    // At four bytes per pixel this picture would need 3.6 billion bytes, yet only six bytes of
    // data follow. Expecting EBitmapTooLarge means the size has to be judged before the missing
    // data is.
    WriteFileBytes(dir / "a.psd", RawPsd(3, 30000, 30000, 8, 3, std::string(6, '\0')));
    TQVBitmap bitmap;
    EXPECT_THROW(LoadPSDFile(dir / "a.psd", bitmap), EBitmapTooLarge);
}

} // namespace
} // namespace sonimage::test
