// The import's narrower load against the full one: same result, same first TIT2, TPE1 and
// COMM frames, on files of every layout the reader knows.
#include "formats/id3v2/ID3v2Library.h"

#include "base/TextCodecs.h"
#include "support/ByteBuilders.h"
#include "support/Id3v2Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <zlib.h>

using namespace sonimage;
using namespace sonimage::formats;
using namespace sonimage::test;
using namespace sonimage::test::id3;

namespace {

// Both the narrow load and Summary work from this one list, so an identifier added here is loaded
// and compared at once. The limits of 3 on FrameCount in the tests below have to grow with it.
const TFrameID kWanted[] = {FrameIDFromString(u"TIT2"), FrameIDFromString(u"TPE1"), FrameIDFromString(u"COMM")};


// Bytes that need unsynchronisation wherever they stand: FF E0 and FF 00 pairs.
std::string Picture(size_t size)
{
    std::string p(size, '\0');
    // One byte in three is FF and the ones between keep changing: i = 1 to 4 gives 13, 26, 255,
    // 52. Over a large picture an FF therefore meets followers of both kinds. Without i / 97 the
    // pattern would repeat after 768 bytes.
    for (size_t i = 0; i < size; ++i)
        p[i] = char(i % 3 == 0 ? 0xFF : i * 13 + i / 97);
    return p;
}

// Puts a zero behind an FF that stands before 00, before a byte with its top three bits set, or at
// the end of the input. FF E0 becomes FF 00 E0 and FF 00 becomes FF 00 00, while FF 41 stays. The
// zero after a final FF keeps it from forming a false sync with whatever is appended next.
std::string Unsynchronise(const std::string& in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        if (uint8_t(in[i]) == 0xFF && (i + 1 == in.size() || uint8_t(in[i + 1]) == 0 || (uint8_t(in[i + 1]) & 0xE0) == 0xE0))
            out.push_back('\0');
    }
    return out;
}

std::string Utf16Text(const std::u16string& text) { return '\x01' + std::string("\xFF\xFE") + base::EncodeUtf16LE(text); }
// The explicit length 4 is needed because the literal starts with the zero encoding byte; taken as
// a C string it would be empty.
std::string Comment(const std::string& text) { return std::string("\0eng", 4) + "desc" + '\0' + text; }
// The prefix is 1 + 10 + 1 + 1 + 5 + 1 = 19 bytes, which is why a 70000-byte picture is declared
// as 70019 in the compressed 2.4 case. The octal \3 matters: in a hex escape the c of "cover"
// would be read as another digit.
std::string ApicContent(const std::string& picture) { return std::string("\0image/jpeg\0\3cover\0", 19) + picture; }

std::string FrameContent(TID3v2Frame& f) { return std::string(f.Stream->Bytes().begin(), f.Stream->Bytes().end()); }

// Everything the import takes from a load, and what a frame looked like, for comparison.
std::string Summary(TID3v2Tag& tag, int32_t result)
{
    // FrameCount is left out on purpose of the comparison: the full load also holds pictures and
    // duplicates, so the counts may differ while the results agree.
    std::string s = "result " + std::to_string(result) + " loaded " + std::to_string(tag.Loaded) + " version " +
                    std::to_string(tag.MajorVersion) + "." + std::to_string(tag.MinorVersion) + " size " +
                    std::to_string(tag.Size) + " at " + std::to_string(tag.Position()) + " file " +
                    tag.SourceFileName.string() + "\n";
    // Unsynchronisation has to go first. Its zeros were inserted into the packed bytes, so a
    // compressed frame can be inflated only once they are gone.
    if (result == ID3V2LIBRARY_SUCCESS) {
        tag.RemoveUnsynchronisationOnAllFrames();
        tag.DeCompressAllFrames();
    }
    for (const TFrameID& id : kWanted) {
        // The index stays out of the text because it depends on what else was loaded: behind a
        // picture, TIT2 is frame 1 of the full load but frame 0 of the narrow one.
        const int32_t i = tag.FrameExists(id);
        s += FrameIDToString(id) + ": ";
        if (i < 0) {
            s += "none\n";
            continue;
        }
        TID3v2Frame& f = *tag.Frames[size_t(i)];
        s += "size " + std::to_string(f.Size) + " flags " + std::to_string(f.Flags) + " dli " +
             std::to_string(f.DataLengthIndicatorValue) + " compressed " + std::to_string(f.Compressed) + " bytes [" +
             FrameContent(f) + "]\n";
    }
    // The getters run for absent frames too, so what they return in that case is compared as well.
    TLanguageID language;
    std::u16string description;
    s += "title " + base::EncodeUtf8(tag.GetUnicodeText(u"TIT2")) + "\nartist " +
         base::EncodeUtf8(tag.GetUnicodeText(u"TPE1")) + "\ncomment " +
         base::EncodeUtf8(tag.GetUnicodeComment(u"COMM", language, description)) + " (" +
         base::EncodeUtf8(description) + ")\n";
    return s;
}

// Takes the rchar counter of the Linux process statistics, which counts bytes passed through read
// calls even when they come from the page cache. Gives -1 if the file can't be opened or has no
// such entry.
long ReadBytesSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

struct LoadCase {
    const char* name;
    std::string bytes;
};

} // namespace

TEST(ID3v2FramesLoad, SameFramesAsTheFullLoad)
{
    const std::string picture = Picture(70000);
    const std::string texts3 = Frame3("TIT2", Latin1Text("Title")) + Frame3("TPE1", Utf16Text(u"Artist ü")) +
                               Frame3("COMM", Comment("Comment\r\nline"));
    const std::string texts4 = Frame4("TIT2", std::string(1, '\3') + "Tïtle") + Frame4("TPE1", Latin1Text("Artist")) +
                               Frame4("COMM", Comment("Comment"));
    const std::string unsyncTexts = Frame3("TIT2", Latin1Text("T\xFF\xE0it\xFF")) + Frame3("APIC", ApicContent(picture)) +
                                    Frame3("TPE1", Latin1Text("A\xFF"));
    // The text inflates to 14 bytes, the encoding byte and 13 letters, and the 2.3 frame below
    // declares that number in front of the packed data.
    const std::string compressedArtist = Deflate(Latin1Text("Packed artist"));
    // In 2.3 the extended size leaves out its own four bytes, so 6 covers two flag bytes and four
    // of padding size. In 2.4 it counts itself: 4 + 1 + 1 + 1 + 5 = 12.
    const std::string extended3 = BigEndian32(6) + std::string("\0\0\0\0\0\0", 6);
    const std::string extended4 = Synchsafe(12) + '\1' + '\x20' + '\5' + std::string("\1\2\3\4\5", 5);
    // Declared sizes beyond the file: the tag, then the picture in the middle of its bytes.
    const std::string cutPicture = std::string("ID3\x04\0\0", 6) + Synchsafe(1000000) + texts4 + "APIC" +
                                   Synchsafe(900000) + std::string(2, '\0') + ApicContent(picture).substr(0, 9000);
    // Drops the last four bytes, the word "line", while the tag and the comment frame still
    // declare their full sizes.
    const std::string cutComment = Tag(3, texts3).substr(0, 10 + texts3.size() - 4);

    const std::vector<LoadCase> cases = {
        {"2.4, picture after the texts", Tag(4, texts4 + Frame4("APIC", ApicContent(picture)), 0, 300)},
        {"2.3, picture before the texts", Tag(3, Frame3("APIC", ApicContent(picture)) + texts3, 0, 64)},
        {"2.3, picture between the texts", Tag(3, Frame3("TIT2", Latin1Text("T")) + Frame3("APIC", ApicContent(picture)) +
                                                      Frame3("COMM", Comment("C")) + Frame3("TPE1", Latin1Text("A")))},
        {"2.2 with a picture", Tag(2, Frame2("PIC", std::string("\0JPG\3d\0", 7) + picture) + Frame2("TT2", Latin1Text("Old")) +
                                          Frame2("TP1", Latin1Text("Timer")) + Frame2("COM", Comment("2.2")))},
        {"2.3 unsynchronised tag", Tag(3, Unsynchronise(unsyncTexts), 0x80)},
        {"2.4 unsynchronised frames", Tag(4, Frame4("APIC", Unsynchronise(ApicContent(picture)), 0x0002) +
                                                 Frame4("TIT2", Unsynchronise(Latin1Text("\xFF\xE1x")), 0x0002) +
                                                 Frame4("TPE1", Latin1Text("A")))},
        {"2.3 compressed frames", Tag(3, Frame3("APIC", BigEndian32(uint32_t(ApicContent(picture).size())) + Deflate(ApicContent(picture)), 0x0080) +
                                             Frame3("TPE1", BigEndian32(14) + compressedArtist, 0x0080) + texts3)},
        {"2.4 compressed with length", Tag(4, Frame4("TIT2", Synchsafe(13) + Deflate(Latin1Text("Packed title")), 0x0009) +
                                                  Frame4("APIC", Synchsafe(70019) + Deflate(ApicContent(picture)), 0x0009) + texts4)},
        {"2.3 grouped and encrypted picture", Tag(3, Frame3("APIC", "\x01\x02" + ApicContent(picture), 0x0060) + texts3)},
        {"2.3 extended header", Tag(3, extended3 + texts3 + Frame3("APIC", ApicContent(picture)), 0x40)},
        {"2.4 extended header", Tag(4, extended4 + Frame4("APIC", ApicContent(picture)) + texts4, 0x40)},
        {"extended flag without header", Tag(3, texts3, 0x40)},
        {"tag and picture cut short", cutPicture},
        {"comment cut short", cutComment},
        {"duplicates: the first counts", Tag(3, Frame3("TIT2", Latin1Text("First")) + Frame3("APIC", ApicContent(picture)) +
                                                    Frame3("TIT2", Latin1Text("Second")) + Frame3("COMM", Comment("1")) +
                                                    Frame3("COMM", Comment("2")))},
        {"frame larger than the tag", Tag(3, Frame3("TIT2", Latin1Text("T")) + "APIC" + BigEndian32(0x7FFFFFF) + "\0\0" +
                                                 Frame3("TPE1", Latin1Text("A")))},
        {"size too small for its additions", Tag(3, Frame3("APIC", "\1\2", 0x0080) + texts3)},
        {"no artist", Tag(4, Frame4("TIT2", Latin1Text("Only title")) + Frame4("APIC", ApicContent(picture)))},
        {"garbage stops the frames", Tag(3, Frame3("TIT2", Latin1Text("T")) + "ab\x01" + Frame3("TPE1", Latin1Text("A")))},
        {"no ID3v2, an ID3v1", std::string(500, '\x55') + "TAG" + std::string(125, ' ')},
        {"unknown version", "ID3\x05" + std::string("\0\0\0\0\0\x10", 6) + std::string(16, 'A')},
        {"WAVE with an id3 chunk", "RIFF" + LittleEndian32(4 + 8 + 16 + 8 + uint32_t(Tag(3, texts3).size())) + "WAVEfmt " +
                                       LittleEndian32(16) + std::string("\1\0\2\0\x44\xAC\0\0\x10\xB1\2\0\4\0\x10\0", 16) +
                                       "id3 " + LittleEndian32(uint32_t(Tag(3, texts3).size())) + Tag(3, texts3)},
    };
    TempDir dir;
    for (const LoadCase& c : cases) {
        // The file name is the same for both loads because Summary includes SourceFileName.
        const auto file = dir / "song.mp3";
        WriteFileBytes(file, c.bytes);
        TID3v2Tag full, narrow;
        // The load runs while the arguments are evaluated, so the tag is filled before Summary
        // reads it.
        const std::string expected = Summary(full, full.LoadFromFile(file, true));
        EXPECT_EQ(Summary(narrow, narrow.LoadFramesFromFile(file, kWanted)), expected) << c.name;
        // An upper bound, since some cases hold fewer: "no artist" has no TPE1 or COMM. The
        // duplicates case shows the other side, where five frames in the file may leave no more
        // than three.
        EXPECT_LE(narrow.FrameCount, 3) << c.name;
    }

    TID3v2Tag full, narrow;
    EXPECT_EQ(Summary(narrow, narrow.LoadFramesFromFile(dir / "missing.mp3", kWanted)),
              Summary(full, full.LoadFromFile(dir / "missing.mp3", true)));
    // A directory instead of a file: just the result codes have to agree here.
    EXPECT_EQ(narrow.LoadFramesFromFile(dir.path(), kWanted), full.LoadFromFile(dir.path(), true));
}

TEST(ID3v2FramesLoad, PicturesAreNotRead)
{
    // A 4 MB cover in front of the texts and one behind them: only the frame headers are read.
    TempDir dir;
    // 4 << 20 is 4194304 bytes, so reading even one hundredth of a cover would break the 16 KB
    // limit below.
    const std::string cover = ApicContent(Picture(4 << 20));
    WriteFileBytes(dir / "song.mp3", Tag(4, Frame4("APIC", cover) + Frame4("TIT2", Latin1Text("T")) +
                                                Frame4("TPE1", Latin1Text("A")) + Frame4("COMM", Comment("C")) +
                                                Frame4("APIC", cover)) +
                                         std::string(4096, '\x55'));
    TID3v2Tag tag;
    const long before = ReadBytesSoFar();
    ASSERT_EQ(tag.LoadFramesFromFile(dir / "song.mp3", kWanted), 0);
    const long read = ReadBytesSoFar() - before;
    // Without the counter both readings would be -1 and their difference 0, which would pass the
    // limit without proving anything.
    ASSERT_GE(before, 0);
    EXPECT_LT(read, 16 * 1024);
    EXPECT_EQ(tag.FrameCount, 3);
    EXPECT_EQ(tag.GetUnicodeText(u"TPE1"), u"A");
}
