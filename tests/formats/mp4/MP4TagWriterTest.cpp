// Writing MP4 metadata: item bytes, SetText, the layouts of a save, bad input and scratch files.
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "base/TextCodecs.h"
#include "formats/mp4/MP4SaveJournal.h"
#include "formats/mp4/MP4TagLibrary.h"
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::formats {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

const std::string kFtyp = IsomFtyp();
const std::string kHdlr = MdirHandler();

// The handler precedes the ilst, as in files from real writers, so the tests can see whether a
// save carries it over.
std::string Udta(const std::string& ilstContent)
{
    return Atom("udta", FullAtom("meta", 0, kHdlr + Atom("ilst", ilstContent)));
}

std::string Bytes(base::TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

base::TMemoryStream Stream(const std::string& bytes) { return base::TMemoryStream({bytes.begin(), bytes.end()}); }

std::string Utf8(const std::u16string& s) { return base::EncodeUtf8(s); }

struct Saved {
    int32_t Result;
    std::string Bytes;
};

// Loads the file, applies the texts in order and saves over a second stream of the same bytes, so
// the save starts from a fresh stream and not from where the load left off. The load's result is
// ignored because many inputs have no items yet. The empty path given to SaveToStream means there
// is no file to put scratch files beside.
Saved Save(const std::string& file, const std::vector<std::pair<std::u16string, std::u16string>>& texts,
           bool KeepPadding = true)
{
    TMP4Tag tag;
    auto in = Stream(file);
    tag.LoadFromStream(in, true);
    for (const auto& [name, text] : texts)
        tag.SetText(name, text);
    auto s = Stream(file);
    const int32_t r = tag.SaveToStream(s, true, KeepPadding, {});
    return {r, Bytes(s)};
}

TEST(MP4TagWriter, ItemBytes)
{
    TMP4Tag tag;
    tag.SetText(u"\u00A9nam", u"Song");
    base::TMemoryStream s;
    ASSERT_TRUE(tag.Atoms[0]->Write(s));
    // The item is 0x1C = 28 bytes: its 8-byte header and a data atom of 0x14 = 20, which is 8
    // header, 4 type, 4 locale and 4 text. The length 28 is passed because the literal contains
    // zero bytes, and it is split before "data" because 'd' is a hex digit.
    EXPECT_EQ(Bytes(s), std::string("\0\0\0\x1C\xA9nam\0\0\0\x14" "data\0\0\0\x01\0\0\0\0Song", 28));
    EXPECT_EQ(tag.Atoms[0]->CalculateAtomSize(), 28u);
    // The ilst header adds 8 to the item's 28. A tag without items gives 0 and not 8, as the last
    // check of this test shows.
    EXPECT_EQ(tag.CalculateSize(), 36);

    TMP4Atom* free = tag.AddAtom(u"----");
    free->mean.SetAsText(u"com.apple.iTunes");
    free->name.SetAsText(u"MOOD");
    free->SetAsText(u"x");
    // 8 + 28 + 16 + 17 = 69. The mean and name atoms each have 4 bytes between header and text,
    // the data atom 8.
    EXPECT_EQ(free->CalculateAtomSize(), 8u + (8 + 4 + 16) + (8 + 4 + 4) + (16 + 1));
    EXPECT_EQ(TMP4Tag().CalculateSize(), 0);
}

TEST(MP4TagWriter, SetText)
{
    TMP4Tag tag;
    // Clearing a text that is not there succeeds and adds no empty item.
    EXPECT_TRUE(tag.SetText(u"\u00A9ART", u""));
    EXPECT_EQ(tag.Count(), 0);

    tag.AddAtom(u"aaaa")->SetAsText(u"1");
    tag.AddAtom(u"bbbb")->SetAsText(u"2");
    tag.AddAtom(u"aaaa")->SetAsText(u"3");
    // An existing item is replaced where it stands, new names go to the end, and an empty text
    // deletes. The list aaaa, bbbb, aaaa thus ends as bbbb, aaaa, nam, cmt.
    tag.SetText(u"bbbb", u"two");
    tag.SetText(u"bbbb", u"TWO");
    tag.SetText(u"\u00A9nam", u"n");
    tag.SetText(u"\u00A9cmt", u"c");
    EXPECT_TRUE(tag.SetText(u"aaaa", u"")); // only the first of two
    ASSERT_EQ(tag.Count(), 4);
    EXPECT_EQ(Utf8(tag.Atoms[0]->GetAsText()), "TWO");
    // Setting the text twice leaves one data atom: the new value replaces the old one and is not
    // added to it.
    EXPECT_EQ(tag.Atoms[0]->Count(), 1);
    EXPECT_EQ(Utf8(tag.Atoms[1]->GetAsText()), "3");
    EXPECT_EQ(tag.Atoms[2]->ID, AtomNameFromString(u"\u00A9nam"));
    EXPECT_EQ(tag.Atoms[3]->ID, AtomNameFromString(u"\u00A9cmt"));
    EXPECT_EQ(tag.Atoms[3]->Index, 3);
}

TEST(MP4TagWriter, MoovAtTheEndGrowsWithPaddingAndMediaStay)
{
    const std::string mdat = Atom("mdat", std::string(100, 'm'));
    const std::string file = kFtyp + mdat + Atom("moov", Atom("mvhd", "h") + Trak(Stco({28, 60})) + Udta(""));
    const Saved s = Save(file, {{u"\u00A9nam", u"Title"}});
    ASSERT_EQ(s.Result, 0);
    // With the moov last, nothing in front of it has to move. The media bytes stay as they were,
    // and the chunk offsets must therefore keep their values too.
    EXPECT_EQ(s.Bytes.substr(0, kFtyp.size() + mdat.size()), kFtyp + mdat);
    EXPECT_EQ(ChunkOffsets(s.Bytes), (std::vector<uint64_t>{28, 60}));
    // The padding is 4096 bytes with its 8-byte header included, and it closes the file because it
    // is the last atom of the last container.
    EXPECT_EQ(s.Bytes.substr(s.Bytes.size() - 4096, 8), U32(4096) + "free");
    TMP4Tag tag;
    auto in = Stream(s.Bytes);
    ASSERT_EQ(tag.LoadFromStream(in, true), 0);
    EXPECT_EQ(Utf8(tag.GetText(u"\u00A9nam")), "Title");
    EXPECT_EQ(tag.AtommoovPosition() + tag.AtommoovSize(), static_cast<int64_t>(s.Bytes.size()));
}

TEST(MP4TagWriter, MoovInFrontGrowsAndEveryChunkOffsetMoves)
{
    const std::string head = kFtyp;
    // The chunks lie in the mdat behind the moov (which starts at 155).
    const std::string moov = Atom("moov", Atom("mvhd", "h") + Trak(Stco({163, 180})) + Trak(Stco({200})));
    const std::string tail = Atom("free", "ff") + Atom("mdat", std::string(50, 'm'));
    const std::string file = head + moov + tail;
    const Saved s = Save(file, {{u"\u00A9nam", u"T"}});
    ASSERT_EQ(s.Result, 0);
    TMP4Tag tag;
    auto in = Stream(s.Bytes);
    tag.LoadFromStream(in, true);
    // The free atom behind the old moov is part of its space and is not carried over.
    const std::string free = Atom("free", "ff");
    // The media move by the growth of the moov less the free atom it swallowed. That free atom is
    // 10 bytes, 8 of header and 2 of content.
    const uint64_t delta = static_cast<uint64_t>(tag.AtommoovSize()) - moov.size() - free.size();
    // Both tracks' tables have to move by the same amount. A table left behind would point its
    // track at the wrong bytes.
    EXPECT_EQ(ChunkOffsets(s.Bytes), (std::vector<uint64_t>{163 + delta, 180 + delta, 200 + delta}));
    EXPECT_EQ(s.Bytes.substr(head.size() + tag.AtommoovSize()), tail.substr(free.size())); // once and unchanged
}

TEST(MP4TagWriter, PaddingDecidesInPlaceOrMoving)
{
    // Saving the same items gives a new moov as large as the old one: the free atom behind
    // it decides. 1 to 9 spare bytes are not enough for a padding atom.
    const std::string moov = Atom("moov", Atom("mvhd", "h") + Trak(Stco({500})) + Udta(TextItem("\xA9nam", "x")));
    const std::string mdat = Atom("mdat", "media");
    // With no gap the new moov fits exactly and needs no padding atom, so size 0 stays in place
    // while 9 does not. With keepPadding false even the exact fit is rebuilt.
    struct Case {
        int freeSize;
        bool keepPadding;
        bool inPlace;
    } cases[] = {{0, true, true}, {9, true, false}, {10, true, true}, {300, true, true}, {0, false, false}};
    for (const auto& c : cases) {
        // The size counts the 8-byte header, so the content is 8 bytes shorter. Size 0 stands for
        // no atom at all, as the subtraction would go below zero.
        const std::string gap = c.freeSize ? U32(c.freeSize) + "free" + std::string(c.freeSize - 8, '\0') : "";
        const std::string file = kFtyp + moov + gap + mdat;
        const Saved s = Save(file, {}, c.keepPadding);
        ASSERT_EQ(s.Result, 0) << c.freeSize;
        if (c.inPlace) {
            EXPECT_EQ(s.Bytes.size(), file.size()) << c.freeSize;
            EXPECT_EQ(s.Bytes.substr(s.Bytes.size() - mdat.size()), mdat) << c.freeSize;
            // The test follows the number 500 and not the bytes at that offset: it must stay the
            // same when the media stay.
            EXPECT_EQ(ChunkOffsets(s.Bytes), std::vector<uint64_t>{500}) << c.freeSize;
            if (c.freeSize) { // the spare space becomes the padding atom at the end of meta
                // The gap is as large as freeSize, so this position is where the old moov ended.
                // The same space now belongs to the moov as padding.
                EXPECT_EQ(s.Bytes.substr(kFtyp.size() + moov.size() + gap.size() - c.freeSize, 8),
                          U32(c.freeSize) + "free") << c.freeSize;
            }
        } else {
            EXPECT_EQ(s.Bytes.size(), kFtyp.size() + moov.size() + 4096 + mdat.size()) << c.freeSize;
            // The media move by the 4096 bytes of new padding less the gap that was taken in: 500
            // + 4096 - 9 = 4587 for the 9-byte gap, and 4596 without one.
            EXPECT_EQ(ChunkOffsets(s.Bytes), std::vector<uint64_t>{500 + 4096 - (uint64_t)gap.size()}) << c.freeSize;
        }
    }
}

TEST(MP4TagWriter, MetadataAtomsAreMergedAndRebuilt)
{
    const std::string other = Atom("xtra", "keep");
    const std::string pad = Atom("free", std::string(4088, '\0'));
    const std::string ilst = Atom("ilst", TextItem("aaaa", "1"));
    struct Case {
        const char* what;
        std::string moovContent;
        // The children of both udta atoms are joined in file order, the old free atom is dropped,
        // and the meta goes last with the padding at its end.
        std::string expectedUdta; // what follows the kept moov children
    } cases[] = {
        {"two udta merged, handler kept",
         Atom("mvhd", "h") + Atom("udta", other + FullAtom("meta", 0, kHdlr + ilst)) +
             Atom("udta", Atom("free", "") + Atom("cprt", "c")),
         Atom("udta", other + Atom("cprt", "c") + FullAtom("meta", 0, kHdlr + ilst + pad))},
        {"no udta: a new udta and meta hold only ilst and the padding", Atom("mvhd", "h"),
         Atom("udta", FullAtom("meta", 0, ilst + pad))},
    };
    for (const auto& c : cases) {
        const std::string file = kFtyp + Atom("mdat", "m") + Atom("moov", c.moovContent);
        const Saved s = Save(file, {{u"aaaa", u"1"}}, false);
        ASSERT_EQ(s.Result, 0) << c.what;
        const std::string mvhd = Atom("mvhd", "h");
        // Comparing from here to the end of the file also proves that nothing follows the rebuilt
        // moov.
        const size_t at = s.Bytes.find(mvhd);
        ASSERT_NE(at, std::string::npos) << c.what;
        EXPECT_EQ(s.Bytes.substr(at + mvhd.size()), c.expectedUdta) << c.what;
    }

    // A tag without items writes an empty ilst: the file's items are gone.
    const Saved s = Save(kFtyp + Atom("moov", Atom("mvhd", "h") + Udta(TextItem("aaaa", "1"))), {{u"aaaa", u""}});
    ASSERT_EQ(s.Result, 0);
    // The 25 bytes are the removed item: 8 of header, 16 in front of the text and 1 of text. That
    // is enough for a padding atom, so the moov keeps its size.
    EXPECT_NE(s.Bytes.find(Atom("ilst", "") + U32(25) + "free"), std::string::npos); // shrunk in place

    // An empty stream receives an ftyp header and the new moov.
    base::TMemoryStream empty;
    TMP4Tag tag;
    tag.SetText(u"\u00A9nam", u"n");
    ASSERT_EQ(tag.SaveToStream(empty, true, true, {}), 0);
    // The moov size adds up its own header, udta 8, meta 12, ilst 8, the item's 25 and the
    // padding: 4157 in all. No mvhd or handler is made up for an empty stream.
    EXPECT_EQ(Bytes(empty).substr(0, 12), U32(8) + "ftyp" + U32(8 + 8 + 12 + 8 + 25 + 4096));
}

TEST(MP4TagWriter, CorruptFilesAreRefusedAndLeftAlone)
{
    const std::string moovBody = Atom("mvhd", "h") + Udta(TextItem("aaaa", "1"));
    struct Case {
        const char* what;
        // In the trak case the claimed 40 bytes still lie within the file, thanks to the mdat
        // behind. Only a check against the parent's 24 bytes can catch it.
        std::string bytes;
    } cases[] = {
        {"size 0", kFtyp + U32(0) + "free" + Atom("moov", moovBody)},
        {"size below 8", kFtyp + U32(7) + "free" + Atom("moov", moovBody)},
        {"size beyond the file", kFtyp + Atom("moov", moovBody) + U32(1000) + "mdat" + "short"},
        {"64-bit size beyond the file", kFtyp + Atom("moov", moovBody) + U32(1) + "mdat" + U64(1ull << 40) + "x"},
        {"child larger than its parent", kFtyp + U32(8 + 16) + "moov" + U32(40) + "trak" + std::string(8, 't') +
                                             Atom("mdat", std::string(40, 'm'))},
        {"udta child larger than udta", kFtyp + Atom("moov", Atom("mvhd", "h") + U32(16) + "udta" + U32(30) + "name" +
                                                              std::string(4, 'n')) +
                                            Atom("mdat", std::string(40, 'm'))},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const fs::path file = dir / "bad.mp4";
        WriteFileBytes(file, c.bytes);
        TMP4Tag tag;
        tag.SetText(u"\u00A9nam", u"T");
        // The limit is far above these sizes, so the save works in memory. The refusal has to come
        // before the file is touched, which the next check compares byte for byte.
        EXPECT_EQ(tag.SaveToFile(file, true, 262144000), 4) << c.what;
        EXPECT_EQ(ReadFileBytes(file), c.bytes) << c.what;
        // One directory entry means that the failed save left no scratch file or other helper file
        // beside the MP4.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
    }
}

TEST(MP4TagWriter, ScratchFilesBesideTheFileOnlyAboveTheMemoryLimit)
{
    TempDir dir;
    const std::string file = kFtyp + Atom("mdat", "m") + Atom("moov", Atom("mvhd", "h") + Udta(TextItem("aaaa", "1")));
    const fs::path mp4 = dir / "clip.mp4";
    const char* names[] = {"clip.rest.tmp", "clip.moovAtom.tmp", "clip.udtaAtom.tmp", "clip.metaAtom.tmp"};
    // A folder in the way of one scratch name makes a save that uses scratch files fail.
    for (const char* blocked : names) {
        fs::create_directory(dir / blocked);
        TMP4Tag tag;
        tag.SetText(u"\u00A9nam", u"T");
        auto s = Stream(file);
        // A save to a stream that is given a path uses all four scratch names, so blocking any one
        // of them makes it throw.
        EXPECT_THROW(tag.SaveToStream(s, true, true, mp4), std::exception) << blocked;
        EXPECT_TRUE(fs::is_directory(dir / blocked));
        // SaveToFile does without the "rest" file, so a folder of that name does not disturb it.
        const bool usedBySaveToFile = std::string(blocked) != "clip.rest.tmp";
        WriteFileBytes(mp4, file);
        // One byte below the file's size is enough to switch to scratch files. A blocked name then
        // gives result 4, where SaveToStream throws.
        EXPECT_EQ(tag.SaveToFile(mp4, true, static_cast<int64_t>(file.size()) - 1), usedBySaveToFile ? 4 : 0)
            << blocked;
        // The limit is inclusive. Where the save before failed, the file still has its first size,
        // which equals the limit, so no scratch name is needed and the folder does no harm.
        EXPECT_EQ(tag.SaveToFile(mp4, true, static_cast<int64_t>(file.size())), 0) << blocked; // memory
        fs::remove(dir / blocked);
    }
    // After successful saves through scratch files nothing but the MP4 remains.
    TMP4Tag tag;
    tag.SetText(u"\u00A9nam", u"T");
    auto s = Stream(file);
    EXPECT_EQ(tag.SaveToStream(s, true, true, mp4), 0);
    EXPECT_EQ(tag.FileName, mp4);
    // A limit of 0 sends any file that is not empty through scratch files.
    EXPECT_EQ(tag.SaveToFile(mp4, false, 0), 0);
    EXPECT_EQ(tag.FileName, mp4);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MP4TagWriter, ChunkOffsetPassFailures)
{
    // A table whose entry count disagrees with its entries fails its pass once the media move.
    const std::string badStco = FullAtom("stco", 0, U32(3) + U32(100) + U32(200));
    const std::string badCo64 = FullAtom("co64", 0, U32(1) + U64(100) + U64(200));
    struct Case {
        const char* what;
        std::string table;
        int32_t result;
    } cases[] = {{"stco", badStco, 11}, {"co64", badCo64, 12}, {"good stco", Stco({100, 200}), 0}};
    TempDir dir;
    for (const auto& c : cases) {
        // The moov stands before the mdat and has no room to grow, so the new item pushes the
        // media back and the tables must be rewritten. In a file with the moov last the bad count
        // would not come up.
        const std::string file = kFtyp + Atom("moov", Atom("mvhd", "h") + Trak(c.table)) + Atom("mdat", "media");
        EXPECT_EQ(Save(file, {{u"aaaa", u"1"}}).Result, c.result) << c.what;
        // The file save keeps the old file rather than one with wrong offsets.
        WriteFileBytes(dir / "v.mp4", file);
        TMP4Tag tag;
        tag.SetText(u"aaaa", u"1");
        EXPECT_EQ(tag.SaveToFile(dir / "v.mp4", true, 262144000), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(ReadFileBytes(dir / "v.mp4"), file) << c.what;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
    }
}

TEST(MP4TagWriter, AWriteErrorIsAFailureNotSuccess)
{
    const std::string file = kFtyp + Atom("mdat", "m") + Atom("moov", Atom("mvhd", "h") + Udta(""));
    // The different counts let the fault strike at different points of the save, and each has to
    // surface as the same exception.
    for (int64_t allowed : {0, 1, 3}) {
        auto inner = Stream(file);
        TMP4FaultStream failing(inner);
        TMP4Tag tag;
        // A long text gives an item of 3024 bytes, so the save has real data to write.
        tag.SetText(u"\u00A9nam", std::u16string(3000, u'x'));
        ArmMP4SaveFault(allowed, TMP4FaultMode::FailFromThenOn);
        EXPECT_THROW(tag.SaveToStream(failing, true, true, {}), base::EWriteError) << allowed;
        // The fault is armed outside the stream object and would outlast it. EXPECT_THROW does not
        // leave the test when it fails, so this line is reached in that case too.
        DisarmMP4SaveFault();
    }
}

} // namespace
} // namespace sonimage::formats
