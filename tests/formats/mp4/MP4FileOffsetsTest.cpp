// A save that moves the media data corrects every absolute offset into them, leaves relative
// ones alone, and refuses, untouched, a file whose offsets it cannot correct or verify.
#include "formats/mp4/MP4TagLibrary.h"
#include "support/ByteBuilders.h"
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::formats {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

const std::string kFtyp = IsomFtyp();
const std::string kHdlr = MdirHandler();
const std::string kMvhd = Atom("mvhd", "h");

uint64_t BE(const std::string& s, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | static_cast<uint8_t>(s.at(at + static_cast<size_t>(i)));
    return v;
}

// Start of the n-th box of that type (found by its name, which the fixtures use only there).
size_t BoxAt(const std::string& s, const std::string& type, int n = 0)
{
    size_t at = s.find(type);
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = s.find(type, at + 1);
    if (at == std::string::npos)
        throw std::runtime_error("no box " + type);
    return at - 4;
}

// iloc version 1, 4-byte offsets and lengths: one item in this file at Offset, one in idat.
std::string Iloc(uint32_t Offset)
{
    const std::string inFile = Be16(1) + Be16(0) + Be16(0) + Be16(1) + U32(Offset) + U32(4);
    const std::string inIdat = Be16(2) + Be16(1) + Be16(0) + Be16(1) + U32(3) + U32(4);
    return FullAtom("iloc", 0x01000000, std::string("\x44\x00", 2) + Be16(2) + inFile + inIdat);
}

struct Saved {
    int32_t Result;
    std::string Bytes;
    std::string Refusal;
};

Saved SaveFile(const std::string& bytes, size_t titleLength = 100)
{
    TempDir dir;
    const fs::path file = dir / "v.mp4";
    WriteFileBytes(file, bytes);
    TMP4Tag tag;
    tag.SetText(u"\u00A9nam", std::u16string(titleLength, u't'));
    const int32_t r = tag.SaveToFile(file, true, 262144000);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    return {r, ReadFileBytes(file), tag.SaveRefusal()};
}

TEST(MP4FileOffsets, OffsetsBehindTheMoovMoveAndOnesInFrontStay)
{
    // Media in front of the moov (A) and behind it (B); chunk, saio and iloc offsets into
    // both, iloc in the moov's meta and in a top-level meta behind the media.
    const std::string mdatA = Atom("mdat", "AAAAAAAA");
    const uint32_t inA = static_cast<uint32_t>(kFtyp.size() + 8);
    auto build = [&](uint32_t inB) {
        const std::string moov =
            Atom("moov", kMvhd + Trak(Stco({inA, inB}) + FullAtom("saio", 0, U32(1) + U32(inB))) +
                             Atom("udta", FullAtom("meta", 0, kHdlr + Iloc(inB) + Atom("ilst", ""))));
        return kFtyp + mdatA + moov + Atom("mdat", "BBBBBBBB") + FullAtom("meta", 0, kHdlr + Iloc(inB));
    };
    const std::string probe = build(0);
    const uint32_t inB = static_cast<uint32_t>(BoxAt(probe, "mdatBBBB") + 8);
    const std::string file = build(inB);

    const Saved s = SaveFile(file);
    ASSERT_EQ(s.Result, 0) << s.Refusal;
    const uint64_t delta = BoxAt(s.Bytes, "mdatBBBB") - BoxAt(file, "mdatBBBB");
    ASSERT_GT(delta, 0u);
    EXPECT_EQ(s.Bytes.substr(0, kFtyp.size() + mdatA.size()), kFtyp + mdatA);
    EXPECT_EQ(ChunkOffsets(s.Bytes), (std::vector<uint64_t>{inA, inB + delta}));
    EXPECT_EQ(BE(s.Bytes, BoxAt(s.Bytes, "saio") + 16, 4), inB + delta);
    for (int n : {0, 1}) { // the moov's meta, then the top-level one
        const size_t iloc = BoxAt(s.Bytes, "iloc", n);
        EXPECT_EQ(BE(s.Bytes, iloc + 24, 4), inB + delta) << n;
        EXPECT_EQ(BE(s.Bytes, iloc + 40, 4), 3u) << n; // inside idat: relative, unchanged
    }
}

// A fragmented file: an empty moov with trex defaults (4-byte samples), one fragment whose
// first track fragment names its base explicitly and whose second uses the fragment as
// base, its media data, and a random access index.
std::string Fragmented(uint32_t tfraVersion = 1, const std::string& extraAtEnd = "",
                       const std::string& stblExtra = "", const std::string& inFront = "")
{
    const std::string trex1 = FullAtom("trex", 0, U32(1) + U32(1) + U32(0) + U32(4) + U32(0));
    const std::string trex2 = FullAtom("trex", 0, U32(2) + U32(1) + U32(0) + U32(4) + U32(0));
    const std::string moov = Atom("moov", kMvhd + Atom("mvex", trex1 + trex2) + Trak(Stco({}) + stblExtra));
    const uint64_t moofStart = kFtyp.size() + inFront.size() + moov.size();
    auto moofWith = [&](int32_t doff1, int32_t doff2) {
        const std::string traf1 = Atom("traf", FullAtom("tfhd", 0x000001, U32(1) + U64(moofStart)) +
                                                   FullAtom("trun", 0x000001, U32(2) + U32(static_cast<uint32_t>(doff1))));
        const std::string traf2 = Atom("traf", FullAtom("tfhd", 0x020000, U32(2)) +
                                                   FullAtom("trun", 0x000001, U32(1) + U32(static_cast<uint32_t>(doff2))));
        return Atom("moof", FullAtom("mfhd", 0, U32(1)) + traf1 + traf2);
    };
    const size_t moofSize = moofWith(0, 0).size();
    const int32_t payload = static_cast<int32_t>(moofSize + 8);
    const std::string moof = moofWith(payload, payload + 8);
    const std::string mdat = Atom("mdat", "aaaabbbbcccc");
    const std::string tfra = tfraVersion == 1
                                 ? FullAtom("tfra", 0x01000000, U32(1) + U32(0) + U32(1) + U64(0) + U64(moofStart) + "\1\1\1")
                                 : FullAtom("tfra", 0, U32(1) + U32(0) + U32(1) + U32(0) + U32(static_cast<uint32_t>(moofStart)) + "\1\1\1");
    const std::string mfra = Atom("mfra", tfra + FullAtom("mfro", 0, U32(static_cast<uint32_t>(tfra.size() + 24))));
    return kFtyp + inFront + moov + moof + mdat + mfra + extraAtEnd;
}

TEST(MP4FileOffsets, FragmentBasesAndRandomAccessEntriesFollowTheirFragments)
{
    for (uint32_t version : {0u, 1u}) {
        const std::string file = Fragmented(version);
        const Saved s = SaveFile(file);
        ASSERT_EQ(s.Result, 0) << s.Refusal;
        const uint64_t moof = BoxAt(s.Bytes, "moof");
        const uint64_t delta = moof - BoxAt(file, "moof");
        ASSERT_GT(delta, 0u);
        // Everything behind the moov came along unchanged but for the absolute offsets.
        const size_t tfhd = BoxAt(s.Bytes, "tfhd"), tfra = BoxAt(s.Bytes, "tfra");
        EXPECT_EQ(BE(s.Bytes, tfhd + 16, 8), moof);
        EXPECT_EQ(BE(s.Bytes, tfra + 24 + (version ? 8 : 4), version ? 8 : 4), moof);
        std::string expected = file.substr(BoxAt(file, "moof"));
        const size_t oldTfhd = BoxAt(file, "tfhd") - BoxAt(file, "moof");
        const size_t oldTfra = BoxAt(file, "tfra") - BoxAt(file, "moof") + 24 + (version ? 8 : 4);
        expected.replace(oldTfhd + 16, 8, U64(moof));
        expected.replace(oldTfra, version ? 8 : 4, version ? U64(moof) : U32(static_cast<uint32_t>(moof)));
        EXPECT_EQ(s.Bytes.substr(moof), expected) << version; // trun offsets and mfro as they were
    }
}

TEST(MP4FileOffsets, WhatCannotBeCorrectedIsRefusedUntouched)
{
    const std::string plain = kFtyp + Atom("moov", kMvhd + Trak(Stco({}))) + Atom("mdat", "m");
    const std::string fragmented = Fragmented();
    const size_t moofAt = BoxAt(fragmented, "moof");
    std::string dataOutsideMdat = fragmented; // the first run now points into its own moof
    dataOutsideMdat.replace(BoxAt(dataOutsideMdat, "trun") + 16, 4, U32(8));
    std::string tfraNotAtMoof = fragmented;
    tfraNotAtMoof.replace(BoxAt(tfraNotAtMoof, "tfra") + 32, 8, U64(moofAt + 8));
    // A run addressed from its fragment backwards over the moov, into media in front of it.
    std::string implicitBaseInFront = Fragmented(1, "", "", Atom("mdat", "zzzz"));
    implicitBaseInFront.replace(
        BoxAt(implicitBaseInFront, "trun", 1) + 16, 4,
        U32(static_cast<uint32_t>(static_cast<int32_t>(kFtyp.size() + 8) -
                                  static_cast<int32_t>(BoxAt(implicitBaseInFront, "moof")))));
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"an unknown top-level box behind the moov", plain + Atom("afra", "x"), "\"afra\""},
        {"a second moov", plain + Atom("moov", kMvhd), "second movie box"},
        {"a segment index in front of the moov", kFtyp + FullAtom("sidx", 0, std::string(24, '\0')) + plain.substr(kFtyp.size()),
         "segment index"},
        {"an unknown box in a sample table", Fragmented(1, "", Atom("zzzz", "")), "\"zzzz\""},
        {"a chunk offset into the moov",
         kFtyp + Atom("moov", kMvhd + Trak(Stco({static_cast<uint32_t>(kFtyp.size() + 9)}))) + Atom("mdat", "m"),
         "chunk offset"},
        {"a 32-bit saio offset that would pass 4 GiB",
         kFtyp + Atom("moov", kMvhd + Trak(FullAtom("saio", 0, U32(1) + U32(0xFFFFFF00u)))) + Atom("mdat", "m"),
         "32-bit"},
        {"fragment data outside every mdat", dataOutsideMdat, "cannot be verified"},
        {"a tfra entry that misses its fragment", tfraNotAtMoof, "cannot be verified"},
        {"a fragment-relative run in front of the moov", implicitBaseInFront, "movie box"},
        {"an iloc of an unknown version",
         plain + FullAtom("meta", 0, kHdlr + FullAtom("iloc", 0x03000000, std::string(8, '\0'))), "iloc"},
        {"a damaged tfhd", Fragmented(1, Atom("moof", Atom("traf", FullAtom("tfhd", 1, U32(1))))), "tfhd"},
    };
    for (const auto& c : cases) {
        const Saved s = SaveFile(c.bytes);
        EXPECT_EQ(s.Result, MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA) << c.what;
        EXPECT_EQ(s.Bytes, c.bytes) << c.what;
        EXPECT_NE(s.Refusal.find(c.reason), std::string::npos) << c.what << ": " << s.Refusal;

        // The stream save refuses the same way and leaves the stream as it was.
        TMP4Tag tag;
        tag.SetText(u"\u00A9nam", std::u16string(100, u't'));
        base::TMemoryStream stream(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(tag.SaveToStream(stream, true, true, {}), MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA) << c.what;
        EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), c.bytes) << c.what;
    }

    // Nothing is refused when nothing moves: the same unknown box with the moov at the end.
    const std::string moovAtEnd = kFtyp + Atom("mdat", "m") + Atom("afra", "x") + Atom("moov", kMvhd + Trak(Stco({})));
    const Saved s = SaveFile(moovAtEnd);
    EXPECT_EQ(s.Result, 0);
    EXPECT_TRUE(s.Refusal.empty());
}

// A moov at the end with only a small box of an unknown type behind it: the media data do
// not move, so nothing is refused. The old moov becomes free space, the new one goes to the
// end, and every other box keeps its place.
TEST(MP4FileOffsets, AnUnknownBoxBehindAMoovAtTheEndKeepsItsPlace)
{
    const std::string mdat = Atom("mdat", "media bytes");
    const uint32_t payload = static_cast<uint32_t>(kFtyp.size() + 8);
    const std::string moov =
        Atom("moov", kMvhd + Trak(Stco({payload})) +
                         Atom("udta", FullAtom("meta", 0, kHdlr + Atom("ilst", TextItem("\xA9nam", "old title")))));
    const std::string junk = Atom("junk", std::string(12, 'j'));
    ASSERT_EQ(junk.size(), 20u);
    const std::string file = kFtyp + mdat + moov + junk;
    const size_t moovAt = kFtyp.size() + mdat.size();

    const Saved s = SaveFile(file);
    ASSERT_EQ(s.Result, 0) << s.Refusal;
    EXPECT_EQ(s.Bytes.substr(0, moovAt), kFtyp + mdat);
    EXPECT_EQ(s.Bytes.substr(moovAt, 8), U32(static_cast<uint32_t>(moov.size())) + "free");
    EXPECT_EQ(s.Bytes.substr(moovAt + 8, moov.size() - 8), std::string(moov.size() - 8, '\0')); // no old text left
    EXPECT_EQ(s.Bytes.substr(moovAt + moov.size(), junk.size()), junk);
    const size_t newMoov = moovAt + moov.size() + junk.size();
    EXPECT_EQ(s.Bytes.substr(newMoov + 4, 4), "moov");
    EXPECT_EQ(ChunkOffsets(s.Bytes), std::vector<uint64_t>{payload});

    TMP4Tag tag;
    base::TMemoryStream saved(std::vector<uint8_t>(s.Bytes.begin(), s.Bytes.end()));
    ASSERT_EQ(tag.LoadFromStream(saved), MP4TAGLIBRARY_SUCCESS);
    EXPECT_EQ(tag.GetText(u"\u00A9nam"), std::u16string(100, u't'));
    EXPECT_EQ(tag.AtommoovPosition(), static_cast<int64_t>(newMoov));

    // The stream save lays the file out the same way.
    TMP4Tag again;
    again.SetText(u"\u00A9nam", std::u16string(100, u't'));
    base::TMemoryStream stream(std::vector<uint8_t>(file.begin(), file.end()));
    ASSERT_EQ(again.SaveToStream(stream, true, true, {}), 0);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), s.Bytes);

    // Media data behind the unknown box would move: still refused, untouched.
    const std::string mediaBehind = file + Atom("mdat", "more media");
    const Saved refused = SaveFile(mediaBehind);
    EXPECT_EQ(refused.Result, MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA);
    EXPECT_EQ(refused.Bytes, mediaBehind);
    EXPECT_NE(refused.Refusal.find("\"junk\""), std::string::npos) << refused.Refusal;
}

TEST(MP4FileOffsets, ChunkTablesThatWouldPass4GiBBecome64BitUntilTheLayoutSettles)
{
    // Chunk offsets are taken as they are written, so a small stream can claim offsets near
    // 4 GiB. The first table crosses with the plain shift; the second only once the first
    // has grown the moov, which moves the data once more.
    auto build = [](uint32_t first, uint32_t second) {
        return kFtyp + Atom("moov", kMvhd + Trak(Stco({first, first})) + Trak(Stco({second}))) + Atom("mdat", "m");
    };
    const std::string small = build(1000, 1000);
    const Saved plain = SaveFile(small);
    ASSERT_EQ(plain.Result, 0);
    const uint64_t shift = BoxAt(plain.Bytes, "mdat") - BoxAt(small, "mdat");
    EXPECT_EQ(ChunkOffsets(plain.Bytes), (std::vector<uint64_t>{1000 + shift, 1000 + shift, 1000 + shift}));

    const uint32_t first = 0xFFFFFFF0u, second = static_cast<uint32_t>(0xFFFFFFFFull - shift);
    const std::string file = build(first, second);
    const Saved s = SaveFile(file);
    ASSERT_EQ(s.Result, 0) << s.Refusal;
    const uint64_t delta = BoxAt(s.Bytes, "mdat") - BoxAt(file, "mdat");
    EXPECT_EQ(delta, shift + 2 * 4 + 1 * 4); // both tables widened
    EXPECT_EQ(s.Bytes.find("stco"), std::string::npos);
    EXPECT_EQ(ChunkOffsets(s.Bytes), (std::vector<uint64_t>{first + delta, first + delta, second + delta}));
    // The containers grew with their tables and still read.
    TMP4Tag tag;
    base::TMemoryStream in(std::vector<uint8_t>(s.Bytes.begin(), s.Bytes.end()));
    EXPECT_EQ(tag.LoadFromStream(in, true), 0);
    EXPECT_EQ(tag.GetText(u"\u00A9nam"), std::u16string(100, u't'));
}

} // namespace
} // namespace sonimage::formats
