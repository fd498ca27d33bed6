// Pictures with an embedded colour profile load converted to sRGB as Little CMS does it for
// Pillow; untagged and sRGB pictures keep their decoded bytes exactly; profiles that cannot be
// used leave the picture as stored.
#include "PictureFixtures.h"
#include "imaging/QVBitmap.h"
#include "imaging/codecs/ColorProfile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace sonimage::test {
namespace {

using namespace sonimage::imaging;

// Debian's colord-data, icc-profiles-free and Ghostscript profiles.
const std::filesystem::path kIcc = "/usr/share/color/icc";

// Checks colour conversion on load by comparing our pixels with those of an independent decoder or
// of the same picture without a profile. Python or ImageMagick writes the pictures into a
// temporary directory, or IccSegments splices a profile into a plain JPEG, and Load then reads
// them as RGBA. Conversions are held to small tolerances, while pictures that must stay as stored
// are compared byte for byte. The last two tests call the profile functions directly, without a
// picture file. The profiles come from the system's colour directory, so they must be installed.
std::filesystem::path Profile(const char* Relative)
{
    const std::filesystem::path p = kIcc / Relative;
    // A fatal assertion needs a void function, so a missing profile is only recorded here and the
    // path is still returned; the caller then fails later, when it reads the file.
    EXPECT_TRUE(std::filesystem::exists(p)) << p << " (scripts/ensure-packages.sh test installs it)";
    return p;
}

// Goes through TQVBitmap::LoadFromFile rather than a single codec, so format detection, decoding
// and colour conversion are tested together.
RgbaPicture Load(const std::filesystem::path& File)
{
    TQVBitmap bitmap;
    bitmap.LoadFromFile(File);
    return RgbaOf(bitmap);
}

// Flat patches (JPEG keeps them nearly exact) in colours that tell profiles apart.
const char* const kPatchesPython =
    "from PIL import Image, ImageCms\nimport io, sys\n"
    "def patches(mode='RGB'):\n"
    "    im = Image.new(mode, (32, 16))\n"
    "    cs = [(40, 160, 80), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0), (128, 128, 128),"
    " (250, 200, 30)]\n"
    "    for i, c in enumerate(cs):\n"
    "        im.paste(c + ((255 - 30 * i,) if mode == 'RGBA' else ()), ((i % 4) * 8, (i // 4) * 8, (i % 4) * 8 + 8,"
    " (i // 4) * 8 + 8))\n"
    "    return im\n"
    "srgb = ImageCms.createProfile('sRGB')\n"
    "def embedded(im):\n"
    "    return ImageCms.ImageCmsProfile(io.BytesIO(im.info['icc_profile']))\n";

// Python saves each picture and writes two reference pictures for it, then prints its name. The
// printed names drive the comparison, so files and references stay in step without a second list
// here.
TEST(ColorProfiles, TaggedPicturesMatchPillowsConversion)
{
    TempDir dir;
    // Adobe RGB must stay first, because the script takes paths[0] as the profile of both alpha
    // pictures. The names become file names, and the loop below picks out its extra checks by the
    // prefixes "alpha" and "swapped".
    const std::vector<std::pair<std::string, std::filesystem::path>> rgbProfiles = {
        {"adobe", Profile("colord/AdobeRGB1998.icc")},
        {"adobe-compatible", Profile("compatibleWithAdobeRGB1998.icc")},
        {"prophoto", Profile("colord/ProPhotoRGB.icc")},
        {"swapped", Profile("colord/SwappedRedAndGreen.icc")},
    };
    // The script reads these three as argv[1] to argv[3]. Names and paths alternate after them,
    // names from argv[4] and paths from argv[5] in steps of two, so each pair has to be pushed in
    // that order.
    std::vector<std::string> args = {dir.path().string(), Profile("ghostscript/default_cmyk.icc").string(),
                                     Profile("Gray.icc").string()};
    for (const auto& [name, path] : rgbProfiles) {
        args.push_back(name);
        args.push_back(path.string());
    }
    // Each file, then what Pillow decodes from it as stored and converted (perceptual intent;
    // the matrix profiles here give the same with relative colorimetric).
    const std::string files = RunPython(
        std::string(kPatchesPython) + kWriteRgbaPython +
            "d, cmyk, grey = sys.argv[1:4]\nnames = sys.argv[4::2]\npaths = sys.argv[5::2]\nfiles = []\n"
            "for name, path in zip(names, paths):\n"
            "    icc = open(path, 'rb').read()\n"
            "    patches().save(d + '/' + name + '.jpg', quality=95, subsampling=0, icc_profile=icc)\n"
            "    patches().save(d + '/' + name + '.png', icc_profile=icc)\n"
            "    patches().save(d + '/' + name + '.webp', lossless=True, icc_profile=icc)\n"
            "    files += [name + '.jpg', name + '.png', name + '.webp']\n"
            "adobe = open(paths[0], 'rb').read()\n"
            "patches('RGBA').save(d + '/alpha.png', icc_profile=adobe)\n"
            "patches('RGBA').save(d + '/alpha.webp', lossless=True, icc_profile=adobe)\n"
            "patches().convert('L').save(d + '/grey.png', icc_profile=open(grey, 'rb').read())\n"
            "ImageCms.profileToProfile(patches(), srgb, cmyk, outputMode='CMYK').save(d + '/cmyk.jpg', quality=95,"
            " icc_profile=open(cmyk, 'rb').read())\n"
            "files += ['alpha.png', 'alpha.webp', 'grey.png', 'cmyk.jpg']\n"
            "out = open(d + '/pillow.rgba', 'wb')\n"
            "for f in files:\n"
            "    im = Image.open(d + '/' + f)\n"
            "    write_rgba(out, im)\n"
            "    ref = ImageCms.profileToProfile(im.convert('RGB') if im.mode == 'RGBA' else im, embedded(im), srgb,"
            " outputMode='RGB')\n"
            "    write_rgba(out, ref)\n"
            "    print(f)\n",
        args);
    // Entries alternate: index i holds a file's pixels as stored, i + 1 the same pixels converted
    // to sRGB.
    const std::vector<RgbaPicture> pillow = ReadRgbaPictures(dir / "pillow.rgba");
    std::istringstream names(files);
    // Declared outside the loop because its final value shows how many references were used.
    size_t i = 0;
    for (std::string name; std::getline(names, name); i += 2) {
        // Stops before the two lookups below could index past the end if the script wrote too few
        // pictures.
        ASSERT_LT(i + 1, pillow.size());
        const RgbaPicture& stored = pillow[i];
        const RgbaPicture& converted = pillow[i + 1];
        const RgbaPicture loaded = Load(dir / name);
        EXPECT_LE(MaxDifference(loaded, converted, false), 3) << name;
        if (name.rfind("alpha", 0) == 0) { // alpha untouched
            // Alpha is taken from the stored picture because the converted reference is made from
            // an RGB copy and has lost it. The patches run from 255 down to 255 - 30 * 7 = 45, so
            // an alpha channel reset to opaque is noticed.
            for (size_t a = 3; a < loaded.Rgba.size(); a += 4)
                ASSERT_EQ(loaded.Rgba[a], stored.Rgba[a]) << name << " pixel " << a / 4;
        }
        if (name.rfind("swapped", 0) == 0) { // a missed conversion could not pass
            EXPECT_GT(MaxDifference(stored, converted, false), 200) << name;
        }
    }
    // Four profiles in three formats give 12 files, and the two alpha pictures, the grey one and
    // the CMYK one make 16. At two references each, i must end at 32; a script that printed fewer
    // names would otherwise pass with less tested.
    EXPECT_EQ(i, 3 * rgbProfiles.size() * 2 + 8);
}

TEST(ColorProfiles, CmykJpegAgreesWithImageMagick)
{
    // The first profile tags the gradient as sRGB and the second converts it to CMYK and stays
    // embedded. High quality and 1x1 sampling keep JPEG loss small, so the difference measured is
    // mostly one of conversion.
    TempDir dir;
    // ImageMagick writes the inks its own way; it reads them back the same way.
    RunConvert({"-size", "32x16", "gradient:#2a9950-#f0c020", "-profile", Profile("colord/sRGB.icc").string(),
                "-profile", Profile("ghostscript/default_cmyk.icc").string(), "-quality", "95", "-sampling-factor",
                "1x1", (dir / "cmyk.jpg").string()});
    // One profile is enough here: the embedded CMYK profile is the source and sRGB the target.
    RunConvert({(dir / "cmyk.jpg").string(), "-profile", Profile("colord/sRGB.icc").string(),
                (dir / "ref.png").string()});
    // ImageMagick converts at 16 bits per sample, Little CMS's 8-bit path through tables.
    EXPECT_LE(MaxDifference(Load(dir / "cmyk.jpg"), DecodeWithPillow(dir / "ref.png"), false), 5);
}

TEST(ColorProfiles, UntaggedAndSrgbTaggedPicturesKeepTheirBytes)
{
    TempDir dir;
    // The five JPEGs share patches and quality and differ only in the profile, so their decoded
    // pixels can be compared exactly. The three profile paths become srgb0.jpg to srgb2.jpg in
    // argument order.
    RunPython(std::string(kPatchesPython) +
                  "d = sys.argv[1]\npatches().save(d + '/plain.jpg', quality=90)\n"
                  "patches().save(d + '/builtin.jpg', quality=90,"
                  " icc_profile=ImageCms.ImageCmsProfile(srgb).tobytes())\n"
                  "for i, p in enumerate(sys.argv[2:]):\n"
                  "    patches().save(d + '/srgb%d.jpg' % i, quality=90, icc_profile=open(p, 'rb').read())\n",
              {dir.path().string(), Profile("colord/sRGB.icc").string(), Profile("sRGB.icc").string(),
               Profile("ghostscript/srgb.icc").string()});
    // The untagged picture decodes as the plain decoder and as Pillow decode it.
    const RgbaPicture plain = Load(dir / "plain.jpg");
    EXPECT_TRUE(plain.Rgba == PlainJpegPixels(ReadFileBytes(dir / "plain.jpg")).Rgba);
    EXPECT_EQ(MaxDifference(plain, DecodeWithPillow(dir / "plain.jpg"), true), 0);
    for (const char* name : {"builtin.jpg", "srgb0.jpg", "srgb1.jpg", "srgb2.jpg"}) {
        EXPECT_TRUE(Load(dir / name).Rgba == plain.Rgba) << name;
        const std::string file = ReadFileBytes(dir / name);
        // Shows that the file really carries a profile; without one, equal pixels would prove
        // nothing about sRGB tags.
        EXPECT_NE(file.find("ICC_PROFILE"), std::string::npos) << name;
    }
}

// APP2 payloads carrying Profile in Count segments, listed in the order given.
std::vector<std::pair<uint8_t, std::string>> IccSegments(const std::string& Profile, int Count,
                                                         const std::vector<int>& Order, int DeclaredCount = 0)
{
    std::vector<std::pair<uint8_t, std::string>> segments;
    // Rounds up so that Count parts cover the whole profile: 10 bytes in 3 segments give parts of
    // 4, 4 and 2.
    const size_t part = (Profile.size() + Count - 1) / Count;
    for (int sequence : Order) {
        // The explicit length 12 keeps the terminating zero of the signature. The sequence number
        // and the segment count follow as one byte each, and a DeclaredCount of 0 means the true
        // Count is written.
        std::string payload = std::string("ICC_PROFILE\0", 12) + char(sequence) + char(DeclaredCount ? DeclaredCount : Count);
        // Sequence numbers start at 1. Number 0 is given the data of the first part, so that case
        // is wrong in its number alone.
        payload += Profile.substr(size_t(std::max(sequence - 1, 0)) * part, part);
        segments.emplace_back(0xE2, payload);
    }
    return segments;
}

TEST(ColorProfiles, ProfileSegmentsJoinInSequenceOrderAndBadOnesAreIgnored)
{
    TempDir dir;
    RunPython(std::string(kPatchesPython) + "patches().save(sys.argv[1], quality=90)\n",
              {(dir / "plain.jpg").string()});
    const std::string plain = ReadFileBytes(dir / "plain.jpg");
    const std::string adobe = ReadFileBytes(Profile("colord/AdobeRGB1998.icc"));
    WriteFileBytes(dir / "one.jpg", WithJpegSegments(plain, IccSegments(adobe, 1, {1})));
    // The segments lie in the file as 3, 1, 2; joining them in file order would give a scrambled
    // profile.
    WriteFileBytes(dir / "three.jpg", WithJpegSegments(plain, IccSegments(adobe, 3, {3, 1, 2})));
    const RgbaPicture one = Load(dir / "one.jpg");
    const RgbaPicture asStored = PlainJpegPixels(plain);
    // Without this check the equality below would also hold if both profiles were ignored.
    EXPECT_GT(MaxDifference(one, asStored, false), 20) << "Adobe RGB must change these colours";
    EXPECT_TRUE(Load(dir / "three.jpg").Rgba == one.Rgba);

    // At 300 bytes the garbage is longer than the 128-byte ICC header, so it cannot be turned down
    // for its length alone.
    std::string garbage(300, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char(i * 37 + 11);
    // Each case breaks one rule of the segment numbering or of the profile itself. The tag table
    // starts with a four-byte count at 128 and has 12-byte entries, so a cut at 150 leaves one
    // whole entry and half of the second. The last case ends after the sequence byte, at 13 bytes
    // instead of at least 14.
    const struct {
        const char* Name;
        std::vector<std::pair<uint8_t, std::string>> Segments;
    } cases[] = {
        {"a segment missing", IccSegments(adobe, 3, {1, 3})},
        {"a segment twice", IccSegments(adobe, 3, {1, 2, 2, 3})},
        {"counts disagree", [&] {
             // Both halves come from the same split in two and would join to the complete profile.
             // Only the count bytes, 2 in the first and 3 in the second, contradict each other.
             auto s = IccSegments(adobe, 2, {1});
             auto t = IccSegments(adobe, 2, {2}, 3);
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }()},
        {"sequence number zero", IccSegments(adobe, 1, {0})},
        {"not a profile", IccSegments(garbage, 1, {1})},
        {"header only", IccSegments(adobe.substr(0, 128), 1, {1})},
        {"cut inside the tag table", IccSegments(adobe.substr(0, 150), 1, {1})},
        {"CMYK profile on an RGB picture", IccSegments(ReadFileBytes(Profile("ghostscript/ps_cmyk.icc")), 1, {1})},
        {"signature without a count", {{0xE2, std::string("ICC_PROFILE\0\1", 13)}}},
    };
    for (const auto& c : cases) {
        WriteFileBytes(dir / "bad.jpg", WithJpegSegments(plain, c.Segments));
        RgbaPicture loaded;
        // The picture is declared outside the macro so that the next line can compare it. If
        // loading throws, it is still empty and that comparison fails too.
        EXPECT_NO_THROW(loaded = Load(dir / "bad.jpg")) << c.Name;
        EXPECT_TRUE(loaded.Rgba == asStored.Rgba) << c.Name;
    }
}

TEST(ColorProfiles, SrgbRecognisedByColorantsAndCurvesOnly)
{
    // Hands the raw profile bytes to the check, with no picture or JPEG segments involved.
    const auto is = [](const std::filesystem::path& p) {
        const std::string bytes = ReadFileBytes(p);
        return IsSrgbProfile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    EXPECT_TRUE(is(Profile("colord/sRGB.icc")));
    EXPECT_TRUE(is(Profile("ghostscript/srgb.icc")));
    EXPECT_FALSE(is(Profile("colord/AdobeRGB1998.icc")));
    EXPECT_FALSE(is(Profile("colord/Rec709.icc"))) << "sRGB primaries with another curve";
    EXPECT_FALSE(is(Profile("Gray.icc")));
    // An empty profile must be answered with false, without reading through the null pointer.
    EXPECT_FALSE(IsSrgbProfile(nullptr, 0));
}

// A header whose colour space is no known signature (bytes 16 to 19) leaves the picture as it
// is; the sanitizer build checks that no code reads it as an enumeration value.
TEST(ColorProfiles, UnknownColourSpaceLeavesThePictureAlone)
{
    std::string bytes = ReadFileBytes(Profile("colord/AdobeRGB1998.icc"));
    // The replacement below needs bytes 16 to 19 to exist; on a shorter file it would throw or
    // append instead of overwriting the field.
    ASSERT_GT(bytes.size(), 20u);
    bytes.replace(16, 4, "\xFE\xFF\xFF\xFF");
    TBitmap picture;
    picture.SetSize(3, 2);
    // One value in all 24 bytes lets a single count at the end prove that neither colour nor alpha
    // was changed.
    std::fill_n(picture.Bits(), 3 * 2 * 4, uint8_t(0x5A));
    EXPECT_FALSE(ConvertToSrgb(picture, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(std::count(picture.Bits(), picture.Bits() + 3 * 2 * 4, uint8_t(0x5A)), 3 * 2 * 4);
}

} // namespace
} // namespace sonimage::test
