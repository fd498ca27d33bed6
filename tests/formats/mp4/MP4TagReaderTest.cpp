// Loading MP4 metadata: the walk to ilst, items, file facts and the result codes.
#include "base/MemoryStream.h"
#include "base/TextCodecs.h"
#include "formats/mp4/MP4TagLibrary.h"
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::formats {
namespace {

using namespace sonimage::test;
using namespace std::string_literals;

const std::string kFtyp = IsomFtyp();
const std::string kNam = "\xA9nam";

// Version 0 layout: two times, scale and duration as 32-bit fields, then 80 zero bytes for the
// rest of the atom. The playing time is duration / scale, so Mvhd(1000, 2000) stands for 2 s.
std::string Mvhd(uint32_t scale, uint32_t duration)
{
    return FullAtom("mvhd", 0, U32(0) + U32(0) + U32(scale) + U32(duration) + std::string(80, '\0'));
}

// The hdlr in front of ilst makes the walk step over a sibling inside meta before it finds the
// items.
std::string MetaWith(const std::string& ilstContent)
{
    return FullAtom("meta", 0, Atom("hdlr", std::string(25, '\0')) + Atom("ilst", ilstContent));
}

// The mdat sits before the moov and the mvhd before the udta, so a load has to skip a sibling at
// the top level and again inside moov.
std::string FileWithItems(const std::string& ilstContent)
{
    return kFtyp + Atom("mdat", "xxxx") + Atom("moov", Mvhd(1000, 2000) + Atom("udta", MetaWith(ilstContent)));
}

// The stream lives only for this call, so what the tests check afterwards has to be held by the
// tag itself.
int32_t Load(TMP4Tag& tag, const std::string& bytes)
{
    base::TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return tag.LoadFromStream(s, true);
}

std::string Utf8(const std::u16string& s) { return base::EncodeUtf8(s); }

TEST(MP4TagReader, ResultCodesOfWholeFiles)
{
    const std::string items = TextItem(kNam, "Song");
    struct Case {
        const char* what;
        std::string bytes;
        // 0 means items were loaded and 1 that the path to them ended without any. 9 is given when
        // the stream does not begin with ftyp, and 5 when an atom on the path has a size that
        // cannot be right.
        int32_t result;
        // In the last case ilst has room for 27 bytes: 8 for the item's header and 19 for a data
        // atom with "Son". The item claims 200 bytes, yet it still counts as one loaded item.
        int items;
    } cases[] = {
        {"empty stream", "", 9, 0},
        {"first atom is moov", Atom("moov", Mvhd(1000, 1)), 9, 0},
        {"one item", FileWithItems(items), 0, 1},
        {"moov without udta", kFtyp + Atom("moov", Mvhd(1000, 1)), 1, 0},
        {"empty ilst", FileWithItems(""), 1, 0},
        {"atom on the path runs past the end", kFtyp + U32(4000) + "moov" + Mvhd(1, 1), 5, 0},
        {"atom of size 0 on the path", kFtyp + U32(0) + "free" + Atom("moov", ""), 5, 0},
        {"atom of size 4 on the path", kFtyp + U32(4) + "free" + Atom("moov", ""), 5, 0},
        {"udta larger than the file", kFtyp + Atom("moov", U32(999) + "udta" + MetaWith(items)), 5, 0},
        {"item running past the end loads what is there",
         kFtyp + Atom("moov", Atom("udta", FullAtom("meta", 0, U32(8 + 27) + "ilst" + U32(200) + kNam +
                                                                  Atom("data", U32(1) + U32(0) + "Son")))),
         0, 1},
    };
    for (const auto& c : cases) {
        TMP4Tag tag;
        EXPECT_EQ(Load(tag, c.bytes), c.result) << c.what;
        EXPECT_EQ(tag.Count(), c.items) << c.what;
        // Loaded follows the item count and not the presence of an ilst: an empty one gives result
        // 1 and leaves it false.
        EXPECT_EQ(tag.Loaded(), c.items > 0) << c.what;
        // A stream refused at its first atom gets no file facts, so the size stays 0 even for the
        // case that has bytes.
        if (c.result == 9) {
            EXPECT_EQ(tag.FileSize(), 0) << c.what;
        }
    }
}

TEST(MP4TagReader, FactsAndPositions)
{
    // mvhd of 180 s at scale 1000 and an mdat of 2,880,008 bytes give 128 kbit/s.
    const std::string mdat = U32(2880008) + "mdat" + std::string(2880000, '\0');
    const std::string moov = Atom("moov", Mvhd(1000, 180000));
    TMP4Tag tag;
    // There is no udta, so the result is 1, but size, positions and playing time are filled in all
    // the same. A caller must not take 1 to mean that the tag holds nothing of use.
    EXPECT_EQ(Load(tag, kFtyp + mdat + moov), 1);
    EXPECT_EQ(tag.FileSize(), static_cast<int64_t>(kFtyp.size() + mdat.size() + moov.size()));
    EXPECT_EQ(tag.mdatAtomPosition(), static_cast<int64_t>(kFtyp.size()));
    EXPECT_EQ(tag.mdatAtomSize(), 2880008);
    EXPECT_DOUBLE_EQ(tag.Playtime(), 180.0);
    // 2,880,000 media bytes * 8 / 180 s = 128,000 bit/s. The 8 header bytes add less than one bit
    // per second.
    EXPECT_EQ(tag.BitRate(), 128);
    EXPECT_EQ(tag.AtommoovPosition(), static_cast<int64_t>(kFtyp.size() + mdat.size()));

    // No mdat; a 64-bit sized moov is recorded at its header's start.
    const std::string ilst = Atom("ilst", TextItem(kNam, "T"));
    const std::string meta = FullAtom("meta", 0, ilst);
    const std::string udta = Atom("udta", meta);
    // A size field of 1 says that the real size follows the type as 64 bits. The header is then 4
    // + 4 + 8 = 16 bytes, and the stored size includes it.
    const std::string big = U32(1) + "moov" + U64(16 + udta.size()) + udta;
    TMP4Tag t2;
    EXPECT_EQ(Load(t2, kFtyp + big), 0);
    // Position -1 marks a missing mdat, since 0 would be a valid offset.
    EXPECT_EQ(t2.mdatAtomPosition(), -1);
    EXPECT_EQ(t2.mdatAtomSize(), 0);
    EXPECT_EQ(t2.AtommoovPosition(), static_cast<int64_t>(kFtyp.size()));
    EXPECT_EQ(t2.AtommoovSize(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(t2.AtomudtaPosition(), static_cast<int64_t>(kFtyp.size() + 16));
    // The meta is the first child, right behind the udta's 8-byte header. The ilst lies 12 bytes
    // into the meta because that header also has 4 bytes of version and flags.
    EXPECT_EQ(t2.AtommetaPosition(), t2.AtomudtaPosition() + 8);
    EXPECT_EQ(t2.AtomilstPosition(), t2.AtommetaPosition() + 12);
    EXPECT_EQ(t2.AtomilstSize(), static_cast<int64_t>(ilst.size()));
}

TEST(MP4TagReader, ItemsDataMeanNameAndSkippedChildren)
{
    // In mean and name 4 bytes precede the text, while data has 8: a type and a locale. The texts
    // checked below must come out without them.
    const std::string freeform = Atom("----", Atom("mean", U32(0) + "com.apple.iTunes") + Atom("name", U32(0) + "MOOD") +
                                                  Atom("data", U32(1) + U32(0) + "calm"));
    // The literal is split after \xA9 because the 'A' of "ART" is a hex digit and would be drawn
    // into the escape.
    const std::string two = Atom("\xA9" "ART", Atom("data", U32(1) + U32(1) + "One") +
                                                   Atom("junk", "zz") + Atom("data", U32(21) + U32(0) + "\xFF\xFE"));
    TMP4Tag tag;
    ASSERT_EQ(Load(tag, FileWithItems(TextItem(kNam, "Caf\xC3\xA9") + two + freeform)), 0);
    ASSERT_EQ(tag.Count(), 3);
    const TAtomName nam{0xA9, 'n', 'a', 'm'};
    EXPECT_EQ(tag.Atoms[0]->ID, nam);
    EXPECT_EQ(Utf8(tag.Atoms[0]->GetAsText()), "Caf\xC3\xA9");
    ASSERT_EQ(tag.Atoms[1]->Count(), 2); // "junk" is not kept
    EXPECT_EQ(tag.Atoms[1]->Datas[0]->Reserved, 0x01000000u); // locale bytes as read (00 00 00 01)
    EXPECT_EQ(Utf8(tag.Atoms[1]->Datas[0]->GetAsText()), "One");
    // Type 21 is read as a signed big-endian number as wide as its bytes: FF FE is 65534 - 65536 =
    // -2.
    EXPECT_EQ(tag.Atoms[1]->Datas[1]->GetAsInteger(), -2);
    EXPECT_EQ(Utf8(tag.Atoms[2]->mean.GetAsText()), "com.apple.iTunes");
    EXPECT_EQ(Utf8(tag.Atoms[2]->name.GetAsText()), "MOOD");
    EXPECT_EQ(Utf8(tag.Atoms[2]->GetAsText()), "calm");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tag.Atoms[i]->Index, i);

    // A second load keeps only the second file's items.
    ASSERT_EQ(Load(tag, FileWithItems(TextItem("cprt", "xyz"))), 0);
    ASSERT_EQ(tag.Count(), 1);
    EXPECT_EQ(Utf8(tag.GetText(u"cprt")), "xyz");
}

TEST(MP4TagReader, AtomNamesAndModelOperations)
{
    // The name's characters map to one byte each, so U+00A9 becomes 0xA9. A name shorter than four
    // characters is filled up with zero bytes.
    EXPECT_EQ(AtomNameFromString(u"\u00A9nam"), (TAtomName{0xA9, 'n', 'a', 'm'}));
    EXPECT_EQ(AtomNameFromString(u"ab"), (TAtomName{'a', 'b', 0, 0}));
    EXPECT_EQ(AtomNameToString(TAtomName{0xA9, 'A', 'R', 'T'}), u"\u00A9ART");
    EXPECT_TRUE(AtomNameIs(TAtomName{'m', 'o', 'o', 'v'}, u"moov"));
    // A prefix is not a match: the missing fourth character counts as different from 'v'.
    EXPECT_FALSE(AtomNameIs(TAtomName{'m', 'o', 'o', 'v'}, u"moo"));

    TMP4Tag tag;
    tag.AddAtom(u"aaaa");
    tag.AddAtom(u"bbbb");
    tag.AddAtom(u"cccc");
    // With three atoms the valid indexes are 0 to 2, so 3 is refused and nothing is removed.
    EXPECT_FALSE(tag.DeleteAtom(3));
    EXPECT_TRUE(tag.DeleteAtom(0));
    ASSERT_EQ(tag.Count(), 2);
    // Deleting the first atom moves the others down and renumbers them, so "cccc" goes from index
    // 2 to 1. An Index noted before a deletion is stale after it.
    EXPECT_EQ(tag.Atoms[0]->Index, 0);
    EXPECT_EQ(tag.Atoms[1]->Index, 1);
    EXPECT_EQ(tag.Atoms[1]->ID, AtomNameFromString(u"cccc"));
    EXPECT_FALSE(tag.DeleteAtom(u"zzzz"));
}

TEST(MP4TagReader, TrackPropertiesOfARealVideo)
{
    TempDir dir;
    MakeMp4(dir / "v.mp4", {.MoovAtFront = true, .Aac = true, .Cover = false, .Title = "Hello", .Artist = "", .Seconds = 2});
    TMP4Tag tag;
    EXPECT_EQ(tag.LoadFromFile(dir / "v.mp4"), 0);
    EXPECT_EQ(Utf8(tag.GetText(u"\u00A9nam")), "Hello");
    EXPECT_EQ(tag.VideoWidth(), 320);
    EXPECT_EQ(tag.VideoHeight(), 240);
    EXPECT_EQ(tag.AudioFormat(), mp4afAAC);
    EXPECT_EQ(tag.AudioChannelCount(), 2); // ffmpeg writes the ISO template values 2 and 16
    EXPECT_EQ(tag.AudioResolution(), 16);
    EXPECT_EQ(tag.AudioSampleRate(), 44100u);
    // AAC is stored in frames of 1024 samples, about 23 ms at 44.1 kHz, so the length need not be
    // exactly 2 s.
    EXPECT_NEAR(tag.Playtime(), 2.0, 0.05);
    EXPECT_GT(tag.BitRate(), 0);
    EXPECT_EQ(tag.LoadFromFile(dir / "missing.mp4"), 4);
}

// The codec inside an "mp4a" entry comes from its esds, and MPEG audio's layer from the first
// frame; ffmpeg writes each of these (the standard mode's MP2, the fast mode's MP3).
TEST(MP4TagReader, TheAudioCodecOfRealFiles)
{
    TempDir dir;
    const struct {
        const char* file;
        std::vector<std::string> encoding;
        const char* entry;
        // MP2 and MP3 share 0x6B, so only the layer tells them apart, and the two AAC profiles
        // share 0x40 and differ in the object type. Entries other than mp4a expect 0 in all three
        // fields.
        uint8_t objectTypeIndication, objectType, layer;
    } cases[] = {
        {"mp2.mp4", {"-c:a", "mp2"}, "mp4a", 0x6B, 0, 2},
        {"mp3.mp4", {"-c:a", "libmp3lame"}, "mp4a", 0x6B, 0, 3},
        {"low.mp4", {"-c:a", "libmp3lame", "-ar", "22050"}, "mp4a", 0x69, 0, 3},
        {"aac.mp4", {"-c:a", "aac"}, "mp4a", 0x40, 2, 0},
        {"he.m4a", {"-c:a", "aac", "-profile:a", "aac_he"}, "mp4a", 0x40, 5, 0},
        {"aac.mov", {"-c:a", "aac"}, "mp4a", 0x40, 2, 0}, // its esds inside a QuickTime "wave"
        {"ac3.mp4", {"-c:a", "ac3"}, "ac-3", 0, 0, 0},
        {"opus.mp4", {"-c:a", "libopus"}, "Opus", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"-f", "lavfi", "-i", "sine=d=0.5:r=48000"};
        // ffmpeg applies options to the next file named, so the codec options must stand between
        // the input and the output path.
        args.insert(args.end(), c.encoding.begin(), c.encoding.end());
        args.push_back((dir / c.file).string());
        RunFfmpeg(args);
        TMP4Tag tag;
        // Either success or "no tag" will do: the codec facts have to be there whether or not the
        // file carries items.
        EXPECT_LE(tag.LoadFromFile(dir / c.file), MP4TAGLIBRARY_ERROR_NO_TAG_FOUND);
        EXPECT_EQ(AtomNameToString(tag.AudioSampleEntry()), base::DecodeUtf8(c.entry));
        EXPECT_EQ(tag.AudioObjectTypeIndication(), c.objectTypeIndication);
        EXPECT_EQ(tag.AudioObjectType(), c.objectType);
        EXPECT_EQ(tag.AudioMpegLayer(), c.layer);
        // The four formats of old stay as they were: every mp4a entry is "AAC" there.
        if (std::string(c.entry) == "mp4a") {
            EXPECT_EQ(tag.AudioFormat(), mp4afAAC);
        }
    }
}

// The rate is 16.16 fixed point: 48000 << 16 is 3,145,728,000, which needs the unsigned operand as
// it exceeds a signed 32-bit int. The s suffix keeps the zero bytes, at which a plain literal
// would end. Children begin after 28 bytes of fields.
std::string Mp4aEntry(const std::string& children)
{
    // Reserved and data reference index, version 0 sound fields: 2 channels, 16 bits, 48 kHz.
    return Atom("mp4a", std::string(6, '\0') + "\x00\x01"s + std::string(8, '\0') + "\x00\x02\x00\x10"s +
                            std::string(4, '\0') + U32(48000u << 16) + children);
}

// Only the atoms on the path to stsd are present, and U32(1) is its entry count. Without sample
// tables no audio frame can be located.
std::string FileWithAudioEntry(const std::string& entry)
{
    const std::string stsd = FullAtom("stsd", 0, U32(1) + entry);
    return kFtyp + Atom("moov", Mvhd(1000, 2000) + Atom("trak", Atom("mdia", Atom("minf", Atom("stbl", stsd)))));
}

// Descriptor lengths and boxes that lie never read past what holds them; the codec stays
// unnamed, and the fields of the entry itself are read as before.
TEST(MP4TagReader, ADamagedEsdsLeavesTheCodecUnnamed)
{
    // The lengths nest: 0x11 = 17 covers 6B, 15 and 15 zero bytes, and 0x16 = 22 covers 3 bytes of
    // ID and flags, the 2-byte inner header and those 17.
    const std::string good = "\x03\x16" + "\x00\x01\x00"s + "\x04\x11\x6B\x15" + std::string(15, '\0');
    const struct {
        const char* what;
        // Descriptor lengths carry 7 bits a byte, so FF FF FF 7F claims 268,435,455 bytes. In the
        // URL case, flag 0x40 announces a string of 0xFF = 255 bytes that is not there. The cut
        // decoder config promises 13 bytes and has 3.
        std::string entryChildren;
        uint8_t objectTypeIndication;
    } cases[] = {
        {"whole", FullAtom("esds", 0, good), 0x6B},
        {"ES descriptor longer than the box", FullAtom("esds", 0, "\x03\x7F\x00\x01\x00\x04\x11\x6B"s), 0},
        {"four-byte length of gigabytes", FullAtom("esds", 0, "\x03\xFF\xFF\xFF\x7F\x00"s), 0},
        {"URL flag running past the end", FullAtom("esds", 0, "\x03\x04\x00\x01\x40\xFF"s), 0},
        {"decoder config cut short", FullAtom("esds", 0, "\x03\x08\x00\x01\x00\x04\x0D\x40\x15\x00"s), 0},
        {"box larger than the entry", U32(4000) + "esds" + good, 0},
        {"box smaller than its header", U32(3) + "esds", 0},
        {"empty esds", Atom("esds", ""), 0},
        {"nested waves without esds", Atom("wave", Atom("wave", Atom("frma", "mp4a"))), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMP4Tag tag;
        // The result is not checked, because a file without udta has no items to load. Only the
        // audio facts matter here.
        Load(tag, FileWithAudioEntry(Mp4aEntry(c.entryChildren)));
        EXPECT_EQ(tag.AudioFormat(), mp4afAAC);
        EXPECT_EQ(tag.AudioSampleRate(), 48000u);
        EXPECT_EQ(tag.AudioObjectTypeIndication(), c.objectTypeIndication);
        EXPECT_EQ(tag.AudioMpegLayer(), 0); // no chunk table: the layer is not known
    }
}

} // namespace
} // namespace sonimage::formats
