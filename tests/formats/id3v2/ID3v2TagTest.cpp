/*
 * Feeds hand-built tags to the reader and compares frames, flags, sizes and result codes with
 * values worked out beforehand. Input comes from a memory stream through LoadBytes, from plain
 * memory, or from files in a temporary directory where paths and file reading matter. Several
 * tests load one input after another into the same tag, so a load has to replace what the previous
 * one left. Removing unsynchronisation and inflating are separate steps that the tests call after
 * the load. The last test stands apart and checks the 80-bit floating point conversions.
 */
#include "formats/id3v2/ExtendedX87.h"
#include "formats/id3v2/ID3v2Library.h"

#include "support/ByteBuilders.h"
#include "support/Id3v2Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <zlib.h>

using namespace sonimage;
using namespace sonimage::formats;
using namespace sonimage::test;
using namespace sonimage::test::id3;

namespace {

// Built from a byte range, not a C string, so zero bytes inside a frame or an identifier such as
// "TIT\0" survive into the comparison.
std::string Content(const TID3v2Frame& f) { return std::string(f.Stream->Bytes().begin(), f.Stream->Bytes().end()); }
std::string Id(const TID3v2Frame& f) { return std::string(f.ID.begin(), f.ID.end()); }

// The stream ends with this call. Whatever a test checks afterwards must therefore be held by the
// tag itself.
int32_t LoadBytes(TID3v2Tag& tag, const std::string& bytes, bool buffered = true)
{
    base::TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return tag.LoadFromStream(s, buffered);
}


} // namespace

TEST(ID3v2Tag, FileResultsAndSourceFileName)
{
    TempDir dir;
    TID3v2Tag tag;
    // Result 4 means the file could not be opened, and no source name is kept. Compare the next
    // load: the file opens but has no tag at its front, so the result is 1 and the name is set.
    EXPECT_EQ(tag.LoadFromFile(dir / "missing.mp3", true), 4);
    EXPECT_FALSE(tag.Loaded);
    EXPECT_TRUE(tag.SourceFileName.empty());

    // "TAG" and 125 more bytes form the 128-byte ID3v1 block at the end of a file, which does not
    // count as a tag here.
    WriteFileBytes(dir / "v1only.mp3", std::string(200, '\x55') + "TAG" + std::string(125, ' '));
    EXPECT_EQ(tag.LoadFromFile(dir / "v1only.mp3", true), 1);
    EXPECT_FALSE(tag.Loaded);
    EXPECT_EQ(tag.SourceFileName, dir / "v1only.mp3");

    // Only the eight bytes: the missing size byte reads as zero, and so does the first identifier.
    WriteFileBytes(dir / "short.mp3", std::string("ID3\x03\x00\x00\x00\x00", 8));
    EXPECT_EQ(tag.LoadFromFile(dir / "short.mp3", false), 0);
    EXPECT_TRUE(tag.Loaded);
    // Size includes the ten header bytes, so an empty tag has size 10, not 0.
    EXPECT_EQ(tag.Size, 10u);
    EXPECT_EQ(tag.FrameCount, 0);
}

TEST(ID3v2Tag, LargeFramesFromAFile)
{
    // Large contents bypass the read buffer; the frames around them must still line up.
    TempDir dir;
    std::string picture(70000, '\0');
    // Times 7 alone would repeat after 256 bytes. The i / 251 term breaks that, so contents read
    // from an offset wrong by a whole 256 bytes would not match.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7 + i / 251);
    WriteFileBytes(dir / "big.mp3", Tag(3, Frame3("TIT2", Latin1Text("a")) + Frame3("APIC", picture) +
                                               Frame3("TPE1", Latin1Text("b"))));
    // The tag and its last frame declare more than the file holds.
    WriteFileBytes(dir / "cut.mp3", std::string("ID3\x04\0\0", 6) + Synchsafe(1000000) +
                                        Frame4("TIT2", Latin1Text("a")) + "APIC" + Synchsafe(900000) +
                                        std::string(2, '\0') + picture.substr(0, 9000));
    // The same files go through the buffered and the unbuffered reader, which must give the same
    // frames.
    for (bool buffered : {true, false}) {
        TID3v2Tag tag;
        ASSERT_EQ(tag.LoadFromFile(dir / "big.mp3", buffered), 0);
        ASSERT_EQ(tag.FrameCount, 3);
        // Compared inside EXPECT_TRUE so that a failure does not print 70000 bytes.
        EXPECT_TRUE(Content(*tag.Frames[1]) == picture);
        EXPECT_EQ(Content(*tag.Frames[2]), Latin1Text("b"));
        ASSERT_EQ(tag.LoadFromFile(dir / "cut.mp3", buffered), 0);
        ASSERT_EQ(tag.FrameCount, 2);
        // The frame declares 900000 bytes but keeps the 9000 that are there, and the load still
        // gives 0.
        EXPECT_TRUE(Content(*tag.Frames[1]) == picture.substr(0, 9000));
    }
}

TEST(ID3v2Tag, VersionAndSizeDecoding)
{
    struct Case {
        std::string header;
        int32_t result;
        // The size bytes carry seven bits each and the header adds ten: 02 01 gives 2 * 128 + 1 +
        // 10 = 267. Top bits are dropped, so 80 80 80 81 gives 1 + 10 = 11. The major version
        // alone decides acceptance, with 5 and 1 refused as result 8; the revision bytes 07 and FF
        // change nothing.
        uint32_t size;
    } cases[] = {
        {std::string("ID3\x05\x00\x00\x00\x00\x00\x00", 10), 8, 0},
        {std::string("ID3\x01\x00\x00\x00\x00\x00\x00", 10), 8, 0},
        {std::string("ID3\x02\x07\x00\x00\x00\x00\x00", 10), 0, 10},
        {std::string("ID3\x04\xFF\x00\x00\x00\x02\x01", 10), 0, 267},
        {std::string("ID3\x03\x00\x00\x80\x80\x80\x81", 10), 0, 11},
    };
    for (const Case& c : cases) {
        TID3v2Tag tag;
        EXPECT_EQ(LoadBytes(tag, c.header), c.result);
        EXPECT_EQ(tag.Loaded, c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(tag.Size, c.size);
        }
    }
}

TEST(ID3v2Tag, FramesPaddingIdentifiersAndReload)
{
    // Four of these frames have something odd: a zero or a space as the last identifier character,
    // no content, or a one-byte content. The 64 padding bytes behind them must end the reading
    // without adding a sixth frame.
    const std::string bytes =
        Tag(3, Frame3("TIT2", Latin1Text("Title")) + Frame3(std::string("TIT\0", 4), "a") +
                   Frame3("TIT ", "b") + Frame3("TPE1", "", 0x1234) + Frame3("COMM", "c"),
            0, 64);
    TID3v2Tag tag;
    for (int load = 0; load < 2; ++load) { // nothing accumulates across loads
        ASSERT_EQ(LoadBytes(tag, bytes), 0);
        ASSERT_EQ(tag.FrameCount, 5);
        EXPECT_EQ(Id(*tag.Frames[1]), std::string("TIT\0", 4));
        EXPECT_EQ(Id(*tag.Frames[2]), "TIT ");
        // A frame of size 0 stays, empty, with its flags undecoded; reading goes on.
        EXPECT_EQ(tag.Frames[3]->Flags, 0x1234);
        EXPECT_FALSE(tag.Frames[3]->ReadOnly);
        EXPECT_EQ(Content(*tag.Frames[4]), "c");
        EXPECT_FALSE(tag.Error());
    }
    // A lower-case identifier ends reading quietly.
    ASSERT_EQ(LoadBytes(tag, Tag(3, Frame3("TALB", "x") + Frame3("tit2", "y") + Frame3("TPE1", "z"))), 0);
    // TALB alone remains: TPE1 is well formed, but it stands behind the lower-case identifier and
    // is not reached.
    EXPECT_EQ(tag.FrameCount, 1);
}

TEST(ID3v2Tag, ExtendedHeaders)
{
    TID3v2Tag tag;
    // The flag says "extended header" but a frame follows at once.
    ASSERT_EQ(LoadBytes(tag, Tag(3, Frame3("TIT2", Latin1Text("x")), 0x40)), 0);
    // The field tells what was found, not what the header flag announced. The bytes are then read
    // as a frame, so TIT2 is not lost.
    EXPECT_FALSE(tag.ExtendedHeader);
    ASSERT_EQ(tag.FrameCount, 1);
    EXPECT_EQ(Id(*tag.Frames[0]), "TIT2");

    // 2.3 with CRC: size 10, flags 80 00, padding size and CRC kept undecoded.
    const std::string ext3 = BigEndian32(10) + std::string("\x80\x00", 2) + BigEndian32(0) + "\x12\x34\x56\x78";
    ASSERT_EQ(LoadBytes(tag, Tag(3, ext3 + Frame3("TIT2", Latin1Text("x")), 0x40)), 0);
    EXPECT_TRUE(tag.ExtendedHeader);
    EXPECT_TRUE(tag.ExtendedHeader3->CRCPresent);
    EXPECT_EQ(tag.ExtendedHeader3->Size, 10u);
    // The size of 10 leaves out its own four bytes. Two of the ten are the flags, which leaves 4 +
    // 4 = 8 bytes of padding size and CRC.
    EXPECT_EQ(tag.ExtendedHeader3->Data->Size(), 8);
    ASSERT_EQ(tag.FrameCount, 1);

    // 2.4 with the CRC flag: 4 + 1 + 1 + 6 bytes, then the frames.
    const std::string ext4 = Synchsafe(12) + "\x01\x20" + "\x05" + std::string("\x01\x02\x03\x04\x05", 5);
    ASSERT_EQ(LoadBytes(tag, Tag(4, ext4 + Frame4("TIT2", Latin1Text("x")), 0x40)), 0);
    EXPECT_TRUE(tag.ExtendedHeader4->CRCPresent);
    // The flag byte is 20, the CRC bit alone; the update bit, 40, is clear.
    EXPECT_FALSE(tag.ExtendedHeader4->TagIsAnUpdate);
    // Here the size counts itself: 12 less four size bytes, one count byte and one flag byte
    // leaves 6, the length byte 05 and the five CRC bytes.
    EXPECT_EQ(tag.ExtendedHeader4->ExtendedFlagsDataSize, 6u);
    EXPECT_EQ(tag.ExtendedHeader4->ExtendedFlagsData.size(), 6u);
    ASSERT_EQ(tag.FrameCount, 1);
    EXPECT_EQ(Content(*tag.Frames[0]), Latin1Text("x"));
}

TEST(ID3v2Tag, Version22IdentifiersAndPictureRebuild)
{
    // A 2.2 picture names its format with three letters where later versions have a MIME type. The
    // lengths are given because the pieces contain zeros.
    const std::string pic = std::string("\x00JPG\x03", 5) + "cover" + '\0' + std::string("\xFF\xD8\xFF\x00", 4);
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, Tag(2, Frame2("TT2", Latin1Text("T")) + Frame2("TP1", Latin1Text("A")) +
                                        Frame2("COM", "\x00eng\x00x") + Frame2("XYZ", "q") + Frame2("PIC", pic))),
              0);
    EXPECT_EQ(tag.MajorVersion, 2);
    ASSERT_EQ(tag.FrameCount, 5);
    EXPECT_EQ(Id(*tag.Frames[0]), "TIT2");
    EXPECT_EQ(Id(*tag.Frames[1]), "TPE1");
    EXPECT_EQ(Id(*tag.Frames[2]), "COMM");
    // An identifier without a four-letter counterpart is kept and filled up with a zero.
    EXPECT_EQ(Id(*tag.Frames[3]), std::string("XYZ\0", 4));
    EXPECT_EQ(Id(*tag.Frames[4]), "APIC");
    // The rebuilt frame has encoding 1, the MIME type, the picture type 3 and a byte order mark, 1
    // + 10 + 1 + 1 + 2 = 15 bytes. The description follows in UTF-16, five letters and a two-byte
    // terminator making 12, and then the image bytes unchanged.
    const std::string expected = std::string("\x01image/jpeg\x00\x03\xFF\xFE", 15) +
                                 std::string("c\0o\0v\0e\0r\0\0\0", 12) + "\xFF\xD8\xFF" + std::string(1, '\0');
    EXPECT_EQ(Content(*tag.Frames[4]), expected);
    // FrameExists gives an index, so 0 is a hit on the first frame and must not be read as false.
    EXPECT_EQ(tag.FrameExists(u"TIT2"), 0);
}

TEST(ID3v2Tag, FrameFlagsAndAdditionalBytes)
{
    TID3v2Tag tag;
    // 2.4: data length indicator takes 4 of the 10 bytes; tag alter preservation alone.
    ASSERT_EQ(LoadBytes(tag, Tag(4, Frame4("TIT2", Synchsafe(300) + Latin1Text("Hello"), 0x0001) +
                                        Frame4("TPE1", Latin1Text("x"), 0x4000) +
                                        Frame4("TALB", std::string("\x07\x09", 2) + Latin1Text("g"), 0x0044))),
              0);
    ASSERT_EQ(tag.FrameCount, 3);
    EXPECT_TRUE(tag.Frames[0]->DataLengthIndicator);
    // The indicator is stored as declared and not checked against the contents: 300 here, although
    // just 6 bytes follow.
    EXPECT_EQ(tag.Frames[0]->DataLengthIndicatorValue, 300u);
    EXPECT_EQ(tag.Frames[0]->Size, 6u);
    EXPECT_EQ(Content(*tag.Frames[0]), Latin1Text("Hello"));
    EXPECT_TRUE(tag.Frames[1]->TagAlterPreservation);
    // In 2.3 the bit 4000 would mean file alter preservation, so this fails if the 2.3 layout is
    // applied to a 2.4 frame.
    EXPECT_FALSE(tag.Frames[1]->FileAlterPreservation);
    EXPECT_FALSE(tag.Frames[1]->ReadOnly);
    EXPECT_EQ(tag.Frames[2]->GroupIdentifier, 7); // group first, then encryption in 2.4
    EXPECT_EQ(tag.Frames[2]->EncryptionMethod, 9);

    // 2.3: compressed (4-byte size) then encryption then group.
    ASSERT_EQ(LoadBytes(tag, Tag(3, Frame3("TIT2", BigEndian32(6) + "\x05\x06" + "abc", 0x00E0))), 0);
    const TID3v2Frame& f = *tag.Frames[0];
    // 2.3 has no flag for a data length. The four-byte size in front of compressed data serves as
    // one, so DataLengthIndicator is set along with Compressed.
    EXPECT_TRUE(f.Compressed && f.Encrypted && f.GroupingIdentity && f.DataLengthIndicator);
    EXPECT_EQ(f.DataLengthIndicatorValue, 6u);
    EXPECT_EQ(f.EncryptionMethod, 5);
    EXPECT_EQ(f.GroupIdentifier, 6);
    EXPECT_EQ(Content(f), "abc");
}

TEST(ID3v2Tag, DamagedSizes)
{
    TID3v2Tag tag;
    // A frame larger than the whole tag: flagged, kept empty as the last frame, still 0.
    std::string big = "TIT2" + BigEndian32(1000000) + std::string(2, '\0') + "xyz";
    ASSERT_EQ(LoadBytes(tag, Tag(3, Frame3("TALB", "a") + big, 0, 4000)), 0);
    // Damage is reported through Error(), not through the result. A caller that looks at the
    // result alone would take this tag for undamaged.
    EXPECT_TRUE(tag.Error());
    ASSERT_EQ(tag.FrameCount, 2);
    EXPECT_EQ(tag.Frames[1]->Size, 1000000u);
    EXPECT_EQ(tag.Frames[1]->Stream->Size(), 0);

    // A size smaller than the additional bytes its flags announce: the frame stays empty
    // (no wrap below zero) and the next frame is still read.
    ASSERT_EQ(LoadBytes(tag, Tag(4, "TIT2" + Synchsafe(2) + std::string("\x00\x01", 2) + Synchsafe(9) +
                                        Frame4("TPE1", Latin1Text("B")))),
              0);
    ASSERT_EQ(tag.FrameCount, 2);
    // The flag needs four bytes but the size declares 2. Subtracting would wrap an unsigned size
    // to about four billion, so it ends at 0.
    EXPECT_EQ(tag.Frames[0]->Size, 0u);
    EXPECT_EQ(tag.Frames[0]->Stream->Size(), 0);
    // TPE1 starts behind the four indicator bytes, not behind the two declared ones, so reading
    // has to go on from where the additional bytes end.
    EXPECT_EQ(Content(*tag.Frames[1]), Latin1Text("B"));

    // Tag and frame sizes far beyond the data never allocate more than the data holds.
    const std::string header = std::string("ID3\x04\x00\x00", 6) + Synchsafe(0x0FFFFFFF);
    const std::string frame = "APIC" + Synchsafe(0x0FFFFF00) + std::string(2, '\0') + std::string(50, 'p');
    ASSERT_EQ(LoadBytes(tag, header + frame), 0);
    ASSERT_EQ(tag.FrameCount, 1);
    EXPECT_EQ(tag.Frames[0]->Stream->Size(), 50);
    // The declared frame, 0FFFFF00, fits into the declared tag, 0FFFFFFF. Running out of data is
    // not an error then, unlike a frame larger than its tag.
    EXPECT_FALSE(tag.Error());
}

TEST(ID3v2Tag, RemoveUnsynchronisation)
{
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, Tag(3, Frame3("TIT2", std::string("\x00\xFF\x00\x00\xFF\x00\xFF\x00", 8)), 0x80)), 0);
    EXPECT_TRUE(tag.Frames[0]->Unsynchronised);
    EXPECT_TRUE(tag.RemoveUnsynchronisationOnAllFrames());
    // The flag is cleared with the removal, since the frames no longer hold the inserted zeros.
    EXPECT_FALSE(tag.Unsynchronised);
    // One zero goes after each FF: 00 FF 00 00 FF 00 FF 00 becomes 00 FF 00 FF FF. The second of
    // the two zeros in a row is real data and stays.
    EXPECT_EQ(Content(*tag.Frames[0]), std::string("\x00\xFF\x00\xFF\xFF", 5));

    // 2.4 undoes only frames with their own flag.
    ASSERT_EQ(LoadBytes(tag, Tag(4, Frame4("TIT2", std::string("\xFF\x00", 2), 0x0002) +
                                        Frame4("TPE1", std::string("\xFF\x00", 2)))),
              0);
    tag.RemoveUnsynchronisationOnAllFrames();
    EXPECT_EQ(Content(*tag.Frames[0]), "\xFF");
    EXPECT_EQ(Content(*tag.Frames[1]), std::string("\xFF\x00", 2));

    // 2.2 is left as it is.
    ASSERT_EQ(LoadBytes(tag, Tag(2, Frame2("TT2", std::string("\xFF\x00", 2)), 0x80)), 0);
    // The call reports success for 2.2 even though it changes neither the contents nor the tag's
    // flag.
    EXPECT_TRUE(tag.RemoveUnsynchronisationOnAllFrames());
    EXPECT_EQ(Content(*tag.Frames[0]), std::string("\xFF\x00", 2));
    EXPECT_TRUE(tag.Unsynchronised);

    // The FF state carries across the 61440-byte blocks.
    TID3v2Frame frame;
    std::string big(61440, 'a');
    // The FF is the last byte of the first block and its zero the first byte of the second. Code
    // that forgot the FF between blocks would leave that zero in.
    big[61439] = '\xFF';
    big += std::string("\x00z", 2);
    frame.Stream->Write(big.data(), int32_t(big.size()));
    EXPECT_TRUE(frame.RemoveUnsynchronisation());
    EXPECT_EQ(Content(frame), big.substr(0, 61440) + "z");
}

TEST(ID3v2Tag, DeCompress)
{
    const std::string packed = Deflate("Compressed title");
    // Damaged in the middle and at the last byte, so the packed data is long enough to be tried
    // but cannot be inflated.
    std::string corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt.back() ^= 0x55;
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, Tag(3, Frame3("TIT2", BigEndian32(16) + packed, 0x0080) +
                                        Frame3("TPE1", BigEndian32(16) + "abcd", 0x0080) +
                                        Frame3("TALB", BigEndian32(16) + corrupt, 0x0080))),
              0);
    // The result is true although two of the three frames stay packed. Whether a frame was
    // inflated shows in its own Compressed field.
    EXPECT_TRUE(tag.DeCompressAllFrames());
    EXPECT_EQ(Content(*tag.Frames[0]), "Compressed title");
    EXPECT_FALSE(tag.Frames[0]->Compressed);
    // The declared length described the packed form, so its flag is cleared together with
    // Compressed.
    EXPECT_FALSE(tag.Frames[0]->DataLengthIndicator);
    EXPECT_TRUE(tag.Frames[1]->Compressed); // 4 bytes: too short to try
    EXPECT_FALSE(tag.Frames[1]->DeCompress());
    EXPECT_TRUE(tag.Frames[2]->Compressed);
    // A failed attempt leaves the packed bytes as they were; partial output must not replace them.
    EXPECT_EQ(Content(*tag.Frames[2]), corrupt);
}

// The ceiling holds at its exact size, whatever the frame declares: a declared size over it
// is refused unread, and a small declared size does not let more through.
TEST(ID3v2Tag, DeCompressStopsAtTheCeiling)
{
    const std::string atCeiling = Deflate(std::string(kMaxInflatedFrameSize, 'a'));
    const std::string overCeiling = Deflate(std::string(kMaxInflatedFrameSize + 1, 'a'));
    const std::string small = Deflate("tiny");
    struct {
        const char* Name;
        uint32_t Declared;
        // A reference, to spare copies of the packed strings. They have to be declared before the
        // table and outlive it.
        const std::string& Packed;
        bool Inflates;
    } cases[] = {
        {"exactly the ceiling", kMaxInflatedFrameSize, atCeiling, true},
        {"one byte over, declared small", 16, overCeiling, false},
        {"one byte over, declared exactly", kMaxInflatedFrameSize + 1, overCeiling, false},
        {"small content declared huge", 0xFFFFFFFFu, small, false},
    };
    for (const auto& c : cases) {
        TID3v2Tag tag;
        ASSERT_EQ(LoadBytes(tag, Tag(3, Frame3("TIT2", BigEndian32(c.Declared) + c.Packed, 0x0080))), 0) << c.Name;
        ASSERT_EQ(tag.FrameCount, 1) << c.Name;
        TID3v2Frame& frame = *tag.Frames[0];
        // The last row is refused for its declared size alone: the content would inflate to four
        // bytes. The second row shows the opposite, where the declared 16 is acceptable and the
        // output itself has to be counted.
        EXPECT_EQ(frame.DeCompress(), c.Inflates) << c.Name;
        EXPECT_EQ(frame.Compressed, !c.Inflates) << c.Name;
        // Just one row inflates, and it ends at exactly the ceiling. In the others the stream must
        // still have its packed size.
        EXPECT_EQ(frame.Stream->Size(), c.Inflates ? int64_t(kMaxInflatedFrameSize) : int64_t(c.Packed.size()))
            << c.Name;
    }
}

TEST(ID3v2Tag, SearchMemoryAndStreamPosition)
{
    const std::string tagBytes = Tag(3, Frame3("TIT2", Latin1Text("Found")));
    const std::string bytes = "junk-junk" + tagBytes;
    TID3v2Tag tag;
    EXPECT_EQ(LoadBytes(tag, bytes), 1);
    // The tag starts at offset 9, behind "junk-junk". A search length of 4 does not reach it and
    // 100 does; without a setting the tag has to stand at the start position.
    tag.BeginningSearchLength = 4;
    EXPECT_EQ(LoadBytes(tag, bytes), 1);
    tag.BeginningSearchLength = 100;
    ASSERT_EQ(LoadBytes(tag, bytes), 0);
    EXPECT_EQ(tag.Position(), 9);
    EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Found");

    // A tag that begins at the stream's current position.
    base::TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    s.SetPosition(9);
    TID3v2Tag at;
    ASSERT_EQ(at.LoadFromStream(s, true), 0);
    // Position is counted from the beginning of the stream, not from where the load started.
    EXPECT_EQ(at.Position(), 9);
    EXPECT_EQ(s.Size(), int64_t(bytes.size())); // the caller's stream survives

    EXPECT_EQ(at.LoadFromMemory(nullptr), 1);
    EXPECT_EQ(at.LoadFromMemory("not a tag at all"), 1);
    // No length is passed, so the tag's own header says how much to read. The memory must hold as
    // many bytes as the header declares.
    ASSERT_EQ(at.LoadFromMemory(tagBytes.data()), 0);
    EXPECT_EQ(at.GetUnicodeText(u"TIT2"), u"Found");
}

TEST(ID3v2Tag, AudioAttributesOfARealMp3)
{
    TempDir dir;
    MakeMp3(dir / "a.mp3", 2.0);
    const std::string mp3 = ReadFileBytes(dir / "a.mp3");
    WriteFileBytes(dir / "tagged.mp3", Tag(3, Frame3("TIT2", Latin1Text("x")), 0, 100) + mp3);
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(dir / "tagged.mp3", true), 0);
    EXPECT_EQ(tag.SourceFileType(), sftMPEG);
    EXPECT_EQ(tag.MPEGInfo.Version, tmpegv1);
    EXPECT_EQ(tag.MPEGInfo.Layer, tmpegl3);
    EXPECT_EQ(tag.MPEGInfo.SampleRate, 44100u);
    EXPECT_EQ(tag.MPEGInfo.ChannelMode, tmpegcmMono);
    // The audio follows the tag directly, and Size covers the header and the 100 padding bytes, so
    // it is also the offset of the first MPEG frame.
    EXPECT_EQ(tag.MPEGInfo.Position, tag.Size);
    EXPECT_TRUE(tag.MPEGInfo.VBR); // ffmpeg's LAME writes an Info header
    // Two seconds are 88200 samples, at 1152 a frame about 77 frames. The limit of 70 leaves room
    // for differences between encoders.
    EXPECT_GT(tag.MPEGInfo.FrameCount, 70);
    EXPECT_NEAR(tag.PlayTime(), 2.0, 0.1);

    // No tag: still probed from offset 0, result 1; a garbage header never fails a load.
    EXPECT_EQ(tag.LoadFromFile(dir / "a.mp3", true), 1);
    EXPECT_EQ(tag.SourceFileType(), sftMPEG);
    const std::string junk = Tag(3, "", 0, 10) + std::string("\xFF\xFB\xFF\xFF", 4);
    EXPECT_EQ(LoadBytes(tag, junk), 0);
    // The third byte, FF, has the bit rate index 1111, which the MPEG standard forbids. It reads
    // as 0 instead of an index past the table.
    EXPECT_EQ(tag.MPEGInfo.BitRate, 0u);
}

// The first frame's header as found: reserved and free-format values read as unknown or
// zero, the flags as they stand, and a CRC moves the Xing header two bytes further.
TEST(ID3v2Tag, FrameHeaderFieldsAsFound)
{
    struct Case {
        const char* what;
        std::string header;
        TMPEGVersion version;
        TMPEGLayer layer;
        bool crc;
        // Frame sizes are rounded down: 144 * 128000 / 44100 = 417.9 gives 417. MPEG-2 layer III
        // uses 72, and padding adds one byte: 72 * 40000 / 16000 + 1 = 181. Where the bit rate or
        // sample rate is 0, the size is 0 too.
        uint32_t bitRate, sampleRate, frameSize;
        bool padding, privateBit;
        TMPEGChannelMode mode;
        TMPEGModeExtension extension;
        bool copyrighted, original;
        TMPEGEmphasis emphasis;
    } cases[] = {
        {"MPEG-1 layer III, joint stereo", "\xFF\xFB\x90\x64", tmpegv1, tmpegl3, false, 128, 44100, 417, false, false,
         tmpegcmJointStereo, tmpegmeMS, false, true, tmpegeNo},
        {"MPEG-2 layer III, padded mono", "\xFF\xF3\x5B\xC9", tmpegv2, tmpegl3, false, 40, 16000, 181, true, true,
         tmpegcmMono, tmpegmeNone, true, false, tmpege5015},
        {"MPEG-1 layer II with a CRC", "\xFF\xFC\x64\x8F", tmpegv1, tmpegl2, true, 96, 48000, 288, false, false,
         tmpegcmDualChannel, tmpegmeNone, true, true, tmpegeCCITJ17},
        {"forbidden bit rate", "\xFF\xE3\xF0\xB2", tmpegv25, tmpegl3, false, 0, 11025, 0, false, false,
         tmpegcmDualChannel, tmpegmeNone, false, false, tmpegeUnknown},
        {"reserved layer", "\xFF\xF9\x9A\x52", tmpegv1, tmpeglUnknown, false, 0, 32000, 0, true, false,
         tmpegcmJointStereo, tmpegmeIntensity, false, false, tmpegeUnknown},
        {"reserved sample rate", "\xFF\xFD\x1D\x00", tmpegv1, tmpegl2, false, 32, 0, 0, false, true, tmpegcmStereo,
         tmpegmeNone, false, false, tmpegeNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TID3v2Tag tag;
        // The zeros behind the header make sure no Xing header is found, which the check of VBR at
        // the end relies on.
        ASSERT_EQ(LoadBytes(tag, Tag(3, "", 0, 10) + c.header + std::string(200, '\0')), 0);
        ASSERT_EQ(tag.SourceFileType(), sftMPEG);
        const TMPEGHeader& h = tag.MPEGInfo;
        // The casts to uint8_t keep bytes such as FB from being sign-extended where char is
        // signed, which would spoil the upper bits.
        EXPECT_EQ(h.Header, uint32_t(uint8_t(c.header[1])) << 16 | uint32_t(uint8_t(c.header[2])) << 8 |
                                uint8_t(c.header[3]) | 0xFF000000u);
        // The tuples compare by position, so a field added to one list needs the same place in the
        // other.
        EXPECT_EQ(std::tuple(h.Version, h.Layer, h.CRC, h.BitRate, h.SampleRate, h.FrameSize, h.Padding, h.PrivateBit,
                             h.ChannelMode, h.ModeExtension, h.Copyrighted, h.Original, h.Emphasis),
                  std::tuple(c.version, c.layer, c.crc, c.bitRate, c.sampleRate, c.frameSize, c.padding, c.privateBit,
                             c.mode, c.extension, c.copyrighted, c.original, c.emphasis));
        EXPECT_FALSE(h.VBR);
    }

    // 1000 frames in a Xing header behind the CRC and 32 bytes of side information.
    const std::string xing = std::string("Xing\0\0\0\x01\0\0\x03\xE8", 12);
    // The Xing flags value 1 says that a frame count follows, and 03 E8 is 3 * 256 + 232 = 1000.
    for (const bool crc : {false, true}) {
        SCOPED_TRACE(crc ? "with a CRC" : "without a CRC");
        // The lowest bit of the second byte is inverted: FA announces a CRC and FB none. Both
        // headers are MPEG-1 stereo, hence 32 bytes of side information.
        const std::string header = crc ? "\xFF\xFA\x90\x04" : "\xFF\xFB\x90\x04";
        TID3v2Tag tag;
        ASSERT_EQ(LoadBytes(tag, Tag(3, "", 0, 10) + header + std::string(crc ? 34 : 32, '\0') + xing +
                                     std::string(400, '\0')),
                  0);
        EXPECT_TRUE(tag.MPEGInfo.VBR);
        EXPECT_EQ(tag.MPEGInfo.FrameCount, 1000);
        // 1000 frames of 1152 samples each, about 26.1 seconds at 44100 Hz.
        EXPECT_EQ(tag.SampleCount, 1152000);
        EXPECT_DOUBLE_EQ(tag.PlayTime(), 1152000.0 / 44100.0);
    }
}

TEST(ExtendedX87, ConversionsAndRounding)
{
    // The exponent 400E is 16398, less the bias 16383 leaves 15, so the first 16 mantissa bits,
    // AC44, are the whole number 44100.
    const uint8_t rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(TExtendedX87::FromBigEndianBytes(rate44100).ToDouble(), 44100.0);
    EXPECT_EQ(TExtendedX87(44100.0).ToBigEndianBytes()[2], 0xAC);
    struct Case {
        double value;
        // Round sends ties to the even neighbour, 2.5 to 2 and 3.5 to 4, while Trunc cuts toward
        // zero, -2.7 to -2. A value beyond the integer range, such as 1e300, stops at INT64_MAX.
        int64_t round, trunc;
    } cases[] = {{2.5, 2, 2}, {3.5, 4, 3}, {-2.5, -2, -2}, {-2.7, -3, -2}, {0.4, 0, 0},
                 {0.5, 0, 0}, {0.75, 1, 0}, {1e300, INT64_MAX, INT64_MAX}, {123456789.0, 123456789, 123456789}};
    for (const Case& c : cases) {
        const TExtendedX87 x(c.value);
        // The 64-bit mantissa has room for the 53 bits of a double, so the way there and back must
        // be exact.
        EXPECT_EQ(x.ToDouble(), c.value);
        EXPECT_EQ(x.Round(), c.round) << c.value;
        EXPECT_EQ(x.Trunc(), c.trunc) << c.value;
    }
}
