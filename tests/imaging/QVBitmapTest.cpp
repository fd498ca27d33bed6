// TQVBitmap: choosing the codec by extension, the finishing step, the alpha-format outcomes,
// the PNG and JPEG settings it writes, embedded pictures and mirroring.
#include "PictureFixtures.h"
#include "base/Stream.h"
#include "imaging/QVBitmap.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/PngCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <set>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

// Each byte passes through uint8_t, since a signed char of 0xFF would widen to all ones and spoil
// the bytes above it. The caller must make sure that at + 3 lies inside s.
uint32_t Be32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// The pieces of a PNG file as ReadChunks leaves them. Idat joins the data of the IDAT chunks,
// because together they form one zlib stream that may be cut at any byte.
struct PngChunks {
    std::vector<std::pair<std::string, std::string>> List; // type, data in file order
    std::string Idat;
    // Gives the first chunk of that type, or an empty string when there is none, so a caller that
    // indexes into the result relies on the chunk being present.
    std::string Find(const std::string& Type) const
    {
        for (const auto& [type, data] : List)
            if (type == Type)
                return data;
        return {};
    }
};

// Walks the file from byte 8, just past the PNG signature. A chunk takes 12 bytes besides its
// data: length, type and CRC, 4 each. IHDR with its 13 data bytes thus runs from 8 to 33, where
// the next chunk starts. The CRCs are stepped over without being checked.
PngChunks ReadChunks(const std::string& File)
{
    PngChunks chunks;
    for (size_t pos = 8; pos + 12 <= File.size();) {
        const uint32_t length = Be32(File, pos);
        const std::string type = File.substr(pos + 4, 4), data = File.substr(pos + 8, length);
        chunks.List.emplace_back(type, data);
        if (type == "IDAT")
            chunks.Idat += data;
        pos += 12 + length;
    }
    return chunks;
}

// Unpacks a whole zlib stream into a 4 MiB buffer. The largest picture inspected here needs 96
// rows of 1025 bytes, 98400 in all; a larger test picture may need a larger buffer, or uncompress
// reports an error.
std::string Inflate(const std::string& Z)
{
    std::string out(1 << 22, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    uLongf size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Z.data()),
                         Z.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// The deflate stream libpng would make at Level: same window as the file's header, libpng's
// memory level and its strategy for filtered data.
std::string Deflate(const std::string& Raw, int Level, int WindowBits)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Level, Z_DEFLATED, WindowBits, 8, Z_FILTERED), Z_OK);
    // deflateBound gives room for the worst case, which is what lets the single Z_FINISH call
    // below reach Z_STREAM_END.
    std::string out(deflateBound(&z, Raw.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Raw.data()));
    z.avail_in = static_cast<uInt>(Raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The spare bytes must go, or the comparison with the file's stream would fail on length
    // alone.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What InspectPng learns about a file. The -1 values cannot be mistaken for a colour type or
// interlace method read from a header byte.
struct PngFacts {
    int ColourType = -1;
    int Interlace = -1;
    std::set<int> Levels; // the levels whose deflate stream equals the file's
    std::set<int> Filters;
    std::vector<std::string> Authors;
};

// Reads the PNG without the codec under test: the header gives the colour type, the unpacked rows
// give their filters, and recompressing those rows shows which levels could have made the file.
PngFacts InspectPng(const std::filesystem::path& Path)
{
    const std::string file = ReadFileBytes(Path);
    const PngChunks chunks = ReadChunks(file);
    PngFacts facts;
    const std::string ihdr = chunks.Find("IHDR");
    // IHDR holds width at 0, height at 4, bit depth at 8, colour type at 9 and interlace method at
    // 12.
    const uint32_t width = Be32(ihdr, 0), height = Be32(ihdr, 4);
    facts.ColourType = uint8_t(ihdr[9]);
    facts.Interlace = uint8_t(ihdr[12]);
    const std::string raw = Inflate(chunks.Idat);
    // A row is one filter byte followed by its pixels, so 256 RGBA pixels take 1 + 256 * 4 = 1025
    // bytes. This holds for 8-bit pictures without interlacing, of colour type 6 (RGBA) or 2
    // (RGB); other kinds would put the filter bytes elsewhere.
    const size_t stride = 1 + width * (facts.ColourType == 6 ? 4 : 3);
    for (uint32_t y = 0; y < height; ++y)
        facts.Filters.insert(uint8_t(raw[y * stride]));
    // The high four bits of a zlib stream's first byte are the window's log2 less 8: 0x78 gives 7,
    // so 15 bits. Another window size would change the header and could hide a matching level.
    const int windowBits = 8 + (uint8_t(chunks.Idat[0]) >> 4);
    // More than one level can produce the same stream, which is why the result is a set.
    for (int level = 0; level <= 9; ++level)
        if (Deflate(raw, level, windowBits) == chunks.Idat)
            facts.Levels.insert(level);
    // tEXt data is keyword, zero byte, text. The explicit length 7 keeps the zero byte in the
    // comparison, so a longer keyword that starts with Author does not match.
    for (const auto& [type, data] : chunks.List)
        if (type == "tEXt" && data.substr(0, 7) == std::string("Author\0", 7))
            facts.Authors.push_back(data.substr(7));
    return facts;
}

// A picture whose rows favour different filters (repeated rows suit Up, smooth rows Sub),
// large and repetitive enough that neighbouring deflate levels give different streams.
void FillForFilters(TBitmap& Bitmap)
{
    // No pixel format is set here, so the 4-byte step below needs a bitmap that is already 32-bit.
    Bitmap.SetSize(256, 96);
    for (int y = 0; y < 96; ++y) {
        uint8_t* p = Bitmap.ScanLine(y);
        for (int x = 0; x < 256; ++x, p += 4) {
            // Bands of 16 rows take turns: rows 0 to 15 are noise, 16 to 31 smooth, 32 to 47 noise
            // again. In a smooth row the value climbs by 3 per pixel, so x = 2, y = 16 gives 22.
            const bool noise = y % 32 < 16;
            // The product is unsigned, so its overflow wraps by definition and the noise is the
            // same on each run.
            const uint8_t v = noise ? uint8_t(((x + y / 3) * 2654435761u) >> (13 + y % 5)) : uint8_t(x * 3 + y);
            // Alpha runs from 200 to 207 and is never 255, so the picture cannot pass for an
            // opaque one.
            p[0] = v, p[1] = uint8_t(v ^ 0x5A), p[2] = uint8_t(v + 7), p[3] = uint8_t(200 + (x & 7));
        }
    }
}

TEST(QVBitmapFiles, PngWithAlphaIsRgbaAtTheChosenLevelWithAllFilters)
{
    TempDir dir;
    // Two levels show that the setting reaches the file; a fixed level could satisfy one of the
    // rounds at most.
    for (int level : {9, 3}) {
        TQVBitmap bitmap;
        FillForFilters(bitmap);
        bitmap.CompressionLevel = uint8_t(level);
        bitmap.PNG_Author = u"Zoë";
        bitmap.SaveToFile(dir / "a.png");
        const PngFacts facts = InspectPng(dir / "a.png");
        EXPECT_EQ(facts.ColourType, 6);
        EXPECT_EQ(facts.Interlace, 0);
        // The set must hold this level alone, so the picture has to deflate differently at each of
        // the others.
        EXPECT_EQ(facts.Levels, std::set<int>{level});
        EXPECT_GT(facts.Filters.size(), 1u) << "one filter for every row";
        // The ë is stored as the single Latin-1 byte EB, not as the two bytes of UTF-8.
        EXPECT_EQ(facts.Authors, std::vector<std::string>{"Zo\xEB"});
        // An outside check of the file's structure and CRCs, which ReadChunks does not verify.
        const ProcessResult check = RunProcess({"pngcheck", (dir / "a.png").string()});
        EXPECT_EQ(check.ExitCode, 0) << check.Output;
    }
}

TEST(QVBitmapFiles, JpegLoadedSavesAsRgbPngAtLevelSevenWithSubOnlyAndAnEmptyAuthor)
{
    TempDir dir;
    TQVBitmap source;
    FillForFilters(source);
    // JPEG has no alpha channel, so the 200 to 207 of the pattern is lost here and the loaded
    // picture is opaque.
    source.SaveToFile(dir / "in.jpg");
    TQVBitmap bitmap;
    bitmap.CompressionLevel = 1; // not used on this path
    bitmap.LoadFromFile(dir / "in.jpg");
    EXPECT_EQ(bitmap.AlphaFormat(), afIgnored);
    bitmap.SaveToFile(dir / "out.png");
    const PngFacts facts = InspectPng(dir / "out.png");
    EXPECT_EQ(facts.ColourType, 2);
    // Levels 7 to 9 may deflate this picture alike; the default level 6 does not.
    EXPECT_TRUE(facts.Levels.count(7));
    EXPECT_FALSE(facts.Levels.count(6));
    // Filter type 1 is Sub, and a set with one member means that all rows use it.
    EXPECT_EQ(facts.Filters, std::set<int>{1});
    // One Author chunk with empty text is expected; with no such chunk the list itself would be
    // empty.
    EXPECT_EQ(facts.Authors, std::vector<std::string>{""});
}

TEST(QVBitmapFiles, JpegIsBaselineAtTheChosenQuality)
{
    TempDir dir;
    TQVBitmap bitmap;
    FillForFilters(bitmap);
    // Must stay equal to the quality=55 in the script, because the quantisation tables follow from
    // the quality.
    bitmap.CompressionQuality = 55;
    bitmap.SaveToFile(dir / "a.jpg");
    // Pillow's encoder at the same quality makes the same quantisation tables.
    const std::string out = RunPython(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "im.convert('RGB').save(sys.argv[2], quality=55)\nref = Image.open(sys.argv[2])\n"
        "print(im.format, im.mode, 'progressive' in im.info, im.quantization == ref.quantization)",
        {(dir / "a.jpg").string(), (dir / "ref.jpg").string()});
    EXPECT_EQ(out, "JPEG RGB False True\n");
}

TEST(QVBitmapFiles, AlphaOutcomesOfLoading)
{
    TempDir dir;
    MakeSourcePicture(dir / "rgba.png");
    // Derives the other inputs from one picture: converting to RGB drops the alpha, and
    // transparency=0 makes palette entry 0 transparent.
    RunPython("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
              "im.convert('RGB').save(sys.argv[2])\nim.convert('RGB').save(sys.argv[3])\n"
              "im.convert('RGB').convert('P').save(sys.argv[4], transparency=0)",
              {(dir / "rgba.png").string(), (dir / "rgb.png").string(), (dir / "rgb.jpg").string(),
               (dir / "trns.png").string()});
    const struct {
        const char* File;
        TAlphaFormat Flag;
        bool SomeTransparent;
    } cases[] = {{"rgba.png", afDefined, true}, {"trns.png", afDefined, true}, {"rgb.png", afIgnored, false},
                 {"rgb.jpg", afIgnored, false}};
    // The flag and the pixels are checked apart, since a flag of afIgnored says nothing about the
    // alpha bytes that the loader left behind.
    for (const auto& c : cases) {
        TQVBitmap bitmap;
        bitmap.LoadFromFile(dir / c.File);
        EXPECT_EQ(bitmap.AlphaFormat(), c.Flag) << c.File;
        bool transparent = false;
        // Indexing with 4 * x + 3 relies on the loaded bitmap being 32-bit, for the RGB files as
        // well.
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                transparent |= bitmap.ScanLine(y)[4 * x + 3] != 255;
        EXPECT_EQ(transparent, c.SomeTransparent) << c.File;
    }
    // Saved back, an RGBA picture keeps its alpha byte for byte.
    TQVBitmap rgba;
    rgba.LoadFromFile(dir / "rgba.png");
    rgba.SaveToFile(dir / "again.png");
    // The last argument brings alpha into the comparison.
    EXPECT_EQ(MaxDifference(DecodeWithPillow(dir / "again.png"), DecodeWithPillow(dir / "rgba.png"), true), 0);
}

TEST(QVBitmapFiles, ExtensionDecidesAndUnknownOnesLeaveThePixels)
{
    TempDir dir;
    MakeSourcePicture(dir / "src.png");
    // Capitals must not matter, and two.tga.png holds PNG data, so only its last extension names
    // the right codec.
    std::filesystem::copy_file(dir / "src.png", dir / "CAPITALS.PNG");
    std::filesystem::copy_file(dir / "src.png", dir / "two.tga.png");
    RunConvert({(dir / "src.png").string(), (dir / "shot.JPEG").string()});
    for (const char* name : {"CAPITALS.PNG", "two.tga.png", "shot.JPEG"}) {
        TQVBitmap bitmap;
        EXPECT_NO_THROW(bitmap.LoadFromFile(dir / name)) << name;
        EXPECT_EQ(bitmap.Width(), 23) << name;
    }
    // One file is a real GIF and the other holds PNG bytes under a name without an extension:
    // readable contents do not make up for a name that selects no codec.
    RunConvert({(dir / "src.png").string(), (dir / "a.gif").string()});
    std::filesystem::copy_file(dir / "src.png", dir / "noextension");
    for (const char* name : {"a.gif", "noextension"}) {
        for (TAlphaFormat flag : {afIgnored, afDefined}) {
            TQVBitmap bitmap;
            bitmap.SetAlphaFormat(afIgnored);
            FillPattern(bitmap, 5, 4);
            bitmap.SetAlphaFormat(flag);
            // Taken while the bitmap is still 32-bit, as the reference for the colours.
            const RgbaPicture before = RgbaOf(bitmap);
            bitmap.TGA_Author = u"x";
            bitmap.PNG_Author = u"y";
            // Going to 24 bits discards the alpha. The load must then bring back 32 bits and clear
            // both authors even though it reads no picture, and the alpha it fills in depends on
            // the flag: 0 for afDefined, 255 for afIgnored.
            bitmap.SetPixelFormat(pf24bit);
            bitmap.LoadFromFile(dir / name);
            EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
            EXPECT_EQ(bitmap.Width(), 5);
            EXPECT_TRUE(bitmap.TGA_Author.empty() && bitmap.PNG_Author.empty());
            const RgbaPicture after = RgbaOf(bitmap);
            // Alpha is left out because it was lost on the way; the loop below checks it against
            // the flag.
            EXPECT_EQ(MaxDifference(after, before, false), 0);
            for (size_t i = 3; i < after.Rgba.size(); i += 4)
                EXPECT_EQ(uint8_t(after.Rgba[i]), flag == afDefined ? 0 : 255);
        }
        TQVBitmap bitmap;
        FillPattern(bitmap, 5, 4);
        // Saving under such a name must return without an exception and create no file.
        bitmap.SaveToFile(dir / "out.gif");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.gif"));
    }
}

// The keyword must match in case, and of several Author chunks the last one counts. Both text
// forms are covered: tEXt in Latin-1 and iTXt in UTF-8, which the Japanese character needs.
TEST(QVBitmapFiles, PngAuthorIsTheLastExactAuthorChunk)
{
    TempDir dir;
    const struct {
        const char* Chunks; // Python: a list of (keyword, text, international)
        std::u16string Author;
    } cases[] = {
        {"[('Author', 'first', 0), ('Title', 't', 0), ('Author', 'second', 0)]", u"second"},
        {"[('author', 'lower', 0)]", u""},
        {"[('Author', 'caf\\xe9', 0)]", u"café"},
        {"[('Author', 'caf\\xe9 \\u65e5', 1)]", u"café 日"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto file = dir / ("a" + std::to_string(n++) + ".png");
        // Chunks is pasted in as Python source, so the doubled backslashes in the table reach
        // Python as its own escapes.
        RunPython(std::string("import sys\nfrom PIL import Image, PngImagePlugin\ninfo = PngImagePlugin.PngInfo()\n"
                              "for k, t, i in ") +
                      c.Chunks +
                      ":\n    info.add_itxt(k, t) if i else info.add_text(k, t)\n"
                      "Image.new('RGB', (2, 2)).save(sys.argv[1], pnginfo=info)",
                  {file.string()});
        TQVBitmap bitmap;
        bitmap.LoadFromFile(file);
        EXPECT_EQ(bitmap.PNG_Author, c.Author) << c.Chunks;
    }
}

TEST(QVBitmapResources, LoadersOverTheEmbeddedPicture)
{
    TQVBitmap bitmap;
    // The embedded picture is a PNG, so the JPEG and BMP loaders must refuse it, as must a lookup
    // of an unknown name. They answer false rather than throw, and the bitmap stays empty.
    EXPECT_FALSE(bitmap.JPGLoadFromResource(u"TESTPICTURE"));
    EXPECT_FALSE(bitmap.BMPLoadFromResource(u"TESTPICTURE"));
    EXPECT_FALSE(bitmap.LoadFromResource(u"NOSUCHPICTURE"));
    EXPECT_TRUE(bitmap.Empty());
    // The lower-case name must find the same resource as the upper-case one.
    ASSERT_TRUE(bitmap.LoadFromResource(u"testpicture"));
    // No finishing step: the decoder's pixels and alpha stand, transparent ones included.
    EXPECT_EQ(bitmap.AlphaFormat(), afDefined);
    const RgbaPicture p = RgbaOf(bitmap);
    EXPECT_EQ(p.Width, 3);
    // Two rows of three pixels, 24 bytes; the length is given because the data contains zero
    // bytes. The third pixel, 00 00 FF 00, is fully transparent and must still keep its blue.
    EXPECT_EQ(p.Rgba, std::string("\xFF\x00\x00\xFF\x00\xFF\x00\x80\x00\x00\xFF\x00"
                                  "\x0A\x14\x1E\xFF\xC8\x64\x32\xFF\x01\x02\x03\x04",
                                  24));
    EXPECT_TRUE(bitmap.PNGLoadFromResource(u"TESTPICTURE"));
}

TEST(QVBitmapFlips, MirrorPixelsAndTwiceGivesThemBack)
{
    TQVBitmap bitmap;
    FillPattern(bitmap, 7, 5);
    bitmap.TGA_Author = u"a";
    // Copies just the TBitmap part, the pixels that the flips are measured against.
    const TBitmap original = bitmap;
    bitmap.FlipHorizontal();
    // With a width of 7, column 0 trades places with column 6 and column 3 stays put.
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(2), original.ScanLine(2) + 6 * 4, 4), 0);
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(2) + 6 * 4, original.ScanLine(2), 4), 0);
    bitmap.FlipHorizontal();
    // Compares 7 * 5 * 4 = 140 bytes in one go, which works because 32-bit rows follow each other
    // without padding.
    EXPECT_EQ(std::memcmp(bitmap.Bits(), original.Bits(), 7 * 5 * 4), 0);
    bitmap.FlipVertical();
    // With 5 rows, 0 swaps with 4 and 1 with 3, while row 2 stays.
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(0), original.ScanLine(4), 7 * 4), 0);
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(1), original.ScanLine(3), 7 * 4), 0);
    bitmap.FlipVertical();
    EXPECT_EQ(std::memcmp(bitmap.Bits(), original.Bits(), 7 * 5 * 4), 0);
    EXPECT_EQ(bitmap.AlphaFormat(), afDefined);
    EXPECT_EQ(bitmap.TGA_Author, u"a");
}

TEST(QVBitmapFiles, DamagedAndOversizedFilesRaiseAndKeepThePicture)
{
    TempDir dir;
    MakeSourcePicture(dir / "src.png");
    RunConvert({(dir / "src.png").string(), "-quality", "90", (dir / "src.jpg").string()});
    const std::string png = ReadFileBytes(dir / "src.png"), jpg = ReadFileBytes(dir / "src.jpg");
    // 70000 x 70000 pixels in an otherwise valid header.
    std::string hugePng = png;
    // Width and height start at byte 16, after the signature (8), the chunk length (4) and the
    // type (4). 00 01 11 70 is 70000.
    hugePng.replace(16, 8, std::string("\x00\x01\x11\x70\x00\x01\x11\x70", 8));
    // A PNG CRC covers type and data, here 4 + 13 = 17 bytes from byte 12, and is stored
    // big-endian at byte 29. Without a matching one the file could be refused for its checksum and
    // the size would go untested.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(hugePng.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        hugePng[29 + i] = char(crc >> (24 - 8 * i));
    std::string hugeJpg = jpg;
    // FF C0 starts the baseline frame header. Two length bytes and one precision byte follow, so
    // the height is at +5 and the width at +7; both become F000, or 61440.
    const size_t sof = hugeJpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    hugeJpg.replace(sof + 5, 4, std::string("\xF0\x00\xF0\x00", 4));
    const std::map<std::string, std::string> files = {
        {"cut.png", png.substr(0, png.size() / 2)}, {"cut.jpg", jpg.substr(0, jpg.size() / 2)},
        {"huge.png", hugePng}, {"huge.jpg", hugeJpg}, {"empty.png", ""}, {"text.jpg", "not a picture"},
    };
    for (const auto& [name, bytes] : files) {
        WriteFileBytes(dir / name, bytes);
        // A new bitmap per file, so that one failed load cannot affect the next. Its width of 3 is
        // the sign that the old picture survived the exception.
        TQVBitmap bitmap;
        FillPattern(bitmap, 3, 3);
        EXPECT_ANY_THROW(bitmap.LoadFromFile(dir / name)) << name;
        EXPECT_EQ(bitmap.Width(), 3) << name;
    }
    TQVBitmap bitmap;
    // A missing file must raise the stream error in particular, unlike the damaged files, where
    // any exception will do.
    EXPECT_THROW(bitmap.LoadFromFile(dir / "missing.png"), sonimage::base::EStreamError);
}

} // namespace
} // namespace sonimage::test
