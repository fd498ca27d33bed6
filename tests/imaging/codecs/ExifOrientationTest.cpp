// Pictures stored sideways or mirrored with an Exif Orientation tag load upright, in JPEG (both
// byte orders), PNG and WebP; a damaged Exif block leaves the picture as stored.
#include "PictureFixtures.h"
#include "imaging/QVBitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

struct IfdEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Value; // a SHORT sits in the first two of the four value bytes
};

// An Exif APP1 payload: "Exif\0\0", a TIFF header in the chosen byte order, IFD0 with the
// given entries and a Make string behind it, as a camera writes it.
std::string ExifPayload(bool BigEndian, const std::vector<IfdEntry>& Entries)
{
    std::string tiff;
    auto u16 = [&](uint32_t v) {
        if (BigEndian)
            tiff += {char(v >> 8), char(v)};
        else
            tiff += {char(v), char(v >> 8)};
    };
    auto u32 = [&](uint32_t v) {
        if (BigEndian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    tiff += BigEndian ? "MM" : "II";
    u16(42);
    u32(8);
    u16(uint32_t(Entries.size()));
    for (const IfdEntry& e : Entries) {
        u16(e.Tag);
        u16(e.Type);
        u32(e.Count);
        if (e.Type == 3) {
            u16(e.Value);
            u16(0);
        } else {
            u32(e.Value);
        }
    }
    u32(0); // no IFD1
    tiff += std::string("Phone", 6);
    return std::string("Exif\0\0", 6) + tiff;
}

std::string Orientation(bool BigEndian, uint32_t Value)
{
    const uint32_t makeOffset = 8 + 2 + 3 * 12 + 4;
    return ExifPayload(BigEndian, {{0x010F, 2, 6, makeOffset}, {0x0112, 3, 1, Value}, {0x011A, 5, 1, makeOffset}});
}

// upright.png and stored<N>.jpg: the upright picture turned so that Orientation N undoes it
// (the inverse of what viewers do for N), saved without Exif at high quality, no subsampling.
void MakeOrientedPictures(const std::filesystem::path& Dir)
{
    RunPython("import sys\nfrom PIL import Image\nT = Image.Transpose\n"
              "up = Image.new('RGB', (48, 32))\n"
              "colours = [(230, 30, 30), (30, 200, 40), (40, 60, 220), (240, 220, 40), (200, 40, 200), (30, 210, 210)]\n"
              "for i, c in enumerate(colours):\n"
              "    up.paste(c, ((i % 3) * 16, (i // 3) * 16, (i % 3) * 16 + 16, (i // 3) * 16 + 16))\n"
              "up.paste((255, 255, 255), (0, 0, 4, 4))\n"
              "up.save(sys.argv[1] + '/upright.png')\n"
              "undo = {1: None, 2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM, 5: T.TRANSPOSE,\n"
              "        6: T.ROTATE_90, 7: T.TRANSVERSE, 8: T.ROTATE_270}\n"
              "for n, op in undo.items():\n"
              "    (up if op is None else up.transpose(op)).save(sys.argv[1] + '/stored%d.jpg' % n, quality=95,"
              " subsampling=0)\n",
              {Dir.string()});
}

RgbaPicture Load(const std::filesystem::path& File)
{
    TQVBitmap bitmap;
    bitmap.LoadFromFile(File);
    return RgbaOf(bitmap);
}

TEST(ExifOrientation, EveryOrientationInBothByteOrdersLoadsUpright)
{
    TempDir dir;
    MakeOrientedPictures(dir.path());
    const RgbaPicture upright = DecodeWithPillow(dir / "upright.png");
    std::vector<std::string> files;
    for (int n = 1; n <= 8; ++n) {
        const std::string stored = ReadFileBytes(dir / ("stored" + std::to_string(n) + ".jpg"));
        for (bool big : {false, true}) {
            std::vector<std::pair<uint8_t, std::string>> segments = {{0xE1, Orientation(big, uint32_t(n))}};
            // Photo editors put an XMP packet in another APP1 segment, sometimes first.
            if (big)
                segments.insert(segments.begin(), {0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)});
            const std::string name = "o" + std::to_string(n) + (big ? "mm" : "ii") + ".jpg";
            WriteFileBytes(dir / name, WithJpegSegments(stored, segments));
            files.push_back((dir / name).string());
            const RgbaPicture loaded = Load(dir / name);
            EXPECT_EQ(loaded.Width, 48) << name;
            EXPECT_LE(MaxDifference(loaded, upright, false), 24) << name; // JPEG loss at the colour edges
        }
    }
    // Pillow reads the same files the same way, so the Exif blocks say what the test means.
    std::vector<std::string> args = {(dir / "pillow.rgba").string()};
    args.insert(args.end(), files.begin(), files.end());
    RunPython(std::string(kWriteRgbaPython) +
                  "import sys\nfrom PIL import Image, ImageOps\nout = open(sys.argv[1], 'wb')\n"
                  "for f in sys.argv[2:]:\n    write_rgba(out, ImageOps.exif_transpose(Image.open(f)))\n",
              args);
    const std::vector<RgbaPicture> pillow = ReadRgbaPictures(dir / "pillow.rgba");
    ASSERT_EQ(pillow.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_LE(MaxDifference(Load(files[i]), pillow[i], false), 1) << files[i];
}

TEST(ExifOrientation, PngAndWebpExifChunksAreAppliedToo)
{
    TempDir dir;
    MakeOrientedPictures(dir.path());
    // Lossless files: the upright picture must come back exactly.
    RunPython("import sys\nfrom PIL import Image\nT = Image.Transpose\nd = sys.argv[1]\n"
              "up = Image.open(d + '/upright.png')\n"
              "for n, op in ((6, T.ROTATE_90), (3, T.ROTATE_180)):\n"
              "    ex = Image.Exif()\n    ex[0x0112] = n\n"
              "    up.transpose(op).save(d + '/s%d.png' % n, exif=ex)\n"
              "    up.transpose(op).save(d + '/s%d.webp' % n, exif=ex, lossless=True)\n",
              {dir.path().string()});
    const RgbaPicture upright = DecodeWithPillow(dir / "upright.png");
    for (const char* name : {"s6.png", "s6.webp", "s3.png", "s3.webp"})
        EXPECT_EQ(MaxDifference(Load(dir / name), upright, true), 0) << name;
}

TEST(ExifOrientation, DamagedExifLeavesThePictureAsStored)
{
    TempDir dir;
    MakeOrientedPictures(dir.path());
    const std::string stored = ReadFileBytes(dir / "stored6.jpg");
    const std::string good = Orientation(false, 6);
    const struct {
        const char* Name;
        std::string Exif;
    } cases[] = {
        {"header only", std::string("Exif\0\0", 6)},
        {"unknown byte order", std::string("Exif\0\0IM*\0\x08\0\0\0", 14)},
        {"IFD offset past the end", std::string("Exif\0\0II*\0\xF0\xFF\xFF\xFF", 14)},
        {"IFD offset at the very end", std::string("Exif\0\0II*\0\x08\0\0\0", 14)},
        {"cut after the first entry", good.substr(0, 6 + 8 + 2 + 12 + 5)},
        {"cut inside the orientation entry", good.substr(0, 6 + 8 + 2 + 12 + 10)},
        {"value 0", Orientation(false, 0)},
        {"value 9", Orientation(true, 9)},
        {"value as text", ExifPayload(false, {{0x0112, 2, 2, '6'}})},
        {"no values", ExifPayload(true, {{0x0112, 3, 0, 6}})},
        {"no orientation tag", ExifPayload(false, {{0x010F, 2, 6, 50}})},
    };
    const RgbaPicture asStored = PlainJpegPixels(stored);
    for (const auto& c : cases) {
        WriteFileBytes(dir / "d.jpg", WithJpegSegments(stored, {{0xE1, c.Exif}}));
        RgbaPicture loaded;
        EXPECT_NO_THROW(loaded = Load(dir / "d.jpg")) << c.Name;
        EXPECT_TRUE(loaded.Rgba == asStored.Rgba) << c.Name;
        EXPECT_EQ(loaded.Width, asStored.Width) << c.Name;
    }
}

TEST(ExifOrientation, PhonePortraitThroughResizeComesOutUpright)
{
    TempDir dir;
    MakeOrientedPictures(dir.path());
    WriteFileBytes(dir / "phone.jpg", WithJpegSegments(ReadFileBytes(dir / "stored6.jpg"), {{0xE1, Orientation(true, 6)}}));
    const ProcessResult r = RunSonimage({"resize", (dir / "phone.jpg").string(), (dir / "out.png").string(), "0", "0"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    const RgbaPicture out = DecodeWithPillow(dir / "out.png");
    EXPECT_EQ(out.Width, 48);
    EXPECT_EQ(out.Height, 32);
    EXPECT_LE(MaxDifference(out, DecodeWithPillow(dir / "upright.png"), false), 24);
}

} // namespace
} // namespace sonimage::test
