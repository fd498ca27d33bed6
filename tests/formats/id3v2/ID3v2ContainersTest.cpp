/*
 * Checks that an ID3v2 tag is found inside WAVE, RF64, AIFF, DSF and DFF files and that the audio
 * properties of these carriers are read. Small helpers assemble each container byte by byte around
 * one shared tag, and a table pairs the bytes with the expected result code and detected type.
 * Some rows are then loaded again by their index to check the properties, so a row inserted before
 * them shifts those checks. The last test does the same with files made by ffmpeg and mutagen.
 */
#include "formats/id3v2/ID3v2Library.h"

#include "base/TextCodecs.h"
#include "support/Id3v2Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace sonimage;
using namespace sonimage::formats;
using namespace sonimage::test;
using namespace sonimage::test::id3;

namespace {

// The braces build a string of exactly two characters, so zero bytes are kept.
std::string LE16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string BE16(uint16_t v) { return {char(v >> 8), char(v)}; }

// The size covers the data alone. No pad byte is added for odd data, so a chunk followed by
// another one needs an even length here.
std::string Chunk(const std::string& id, const std::string& data, bool bigEndian = false)
{
    return id + (bigEndian ? BigEndian32(uint32_t(data.size())) : LittleEndian32(uint32_t(data.size()))) + data;
}

std::string PcmFmt() // 16-byte PCM: stereo, 44100 Hz, 16 bits
{
    // The values depend on each other: 2 channels of 2 bytes make the block size 4, and 44100 * 4
    // makes 176400 bytes per second.
    return LE16(1) + LE16(2) + LittleEndian32(44100) + LittleEndian32(176400) + LE16(4) + LE16(16);
}

std::string Riff(const std::string& magic, const std::string& form, const std::string& chunks)
{
    // The stored size counts the four letters of the form and all chunks, but not the magic or the
    // size itself.
    return magic + LittleEndian32(uint32_t(4 + chunks.size())) + form + chunks;
}

// The tag used in every container; its title is what ExpectContainerCase looks for.
const std::string kTag = Tag(3, Frame3("TIT2", Latin1Text("Chunk Title")));

int32_t LoadBytes(TID3v2Tag& tag, const std::string& bytes)
{
    base::TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return tag.LoadFromStream(s, true);
}

struct ContainerCase {
    std::string name;
    std::string bytes;
    int32_t result;
    TSourceFileType type;
};

// The load result, the detected carrier and, when a tag was found, its title.
void ExpectContainerCase(const ContainerCase& c)
{
    TID3v2Tag tag;
    EXPECT_EQ(LoadBytes(tag, c.bytes), c.result) << c.name;
    // The type is checked even when no tag was found, since the carrier is recognised
    // independently of the tag.
    EXPECT_EQ(tag.SourceFileType(), c.type) << c.name;
    if (c.result == 0) {
        EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Chunk Title") << c.name;
    }
}

} // namespace

// Result 1 means that no tag was found. In the row with the oversized LIST chunk the search must
// end there and not read the tag behind it. In the RF64 row the data chunk holds only the marker
// 0xFFFFFFFF, so the tag behind it can be reached only with the real size of 400 from ds64.
TEST(ID3v2Containers, WaveAndRf64)
{
    const ContainerCase cases[] = {
        {"id3 chunk last", Riff("RIFF", "WAVE", Chunk("fmt ", PcmFmt()) + Chunk("data", std::string(400, '\1')) + Chunk("id3 ", kTag)), 0, sftWAVE},
        {"ID32 chunk", Riff("RIFF", "WAVE", Chunk("fmt ", PcmFmt()) + Chunk("data", std::string(400, '\1')) + Chunk("ID32", kTag)), 0, sftWAVE},
        {"no tag chunk", Riff("RIFF", "WAVE", Chunk("fmt ", PcmFmt()) + Chunk("data", std::string(400, '\1'))), 1, sftWAVE},
        {"not WAVE", Riff("RIFF", "AVI ", Chunk("id3 ", kTag)), 1, sftWAVE},
        {"chunk not a tag", Riff("RIFF", "WAVE", Chunk("id3 ", "xyz" + kTag)), 1, sftWAVE},
        {"chunk size past the end", Riff("RIFF", "WAVE", "LIST" + LittleEndian32(0xFFFFFFF0) + Chunk("id3 ", kTag)), 1, sftWAVE},
        {"RF64", Riff("RF64", "WAVE", Chunk("ds64", LittleEndian64(0) + LittleEndian64(400) + LittleEndian64(100) + LittleEndian32(0)) +
                                          Chunk("fmt ", PcmFmt()) + "data" + LittleEndian32(0xFFFFFFFF) + std::string(400, '\1') +
                                          Chunk("id3 ", kTag)), 0, sftRF64},
    };
    for (const ContainerCase& c : cases)
        ExpectContainerCase(c);
    TID3v2Tag tag;
    // The row without a tag: the format is read all the same. 400 data bytes in blocks of 4 are
    // 100 samples, and 176400 * 8 / 1000 is 1411 kbit/s.
    LoadBytes(tag, cases[2].bytes);
    EXPECT_EQ(tag.WAVInfo.BlockAlign, 4);
    EXPECT_EQ(tag.WAVInfo.SamplesPerSec, 44100u);
    EXPECT_EQ(tag.WAVInfo.fmtSize, 16u);
    EXPECT_EQ(tag.SampleCount, 100);
    EXPECT_EQ(tag.BitRate, 1411);
    LoadBytes(tag, cases[6].bytes);
    EXPECT_EQ(tag.SampleCount, 100); // from ds64
}

TEST(ID3v2Containers, AiffDsfDff)
{
    // The sample rate at the end is an 80-bit float, given with its length because it contains
    // zeros.
    const std::string comm = BE16(2) + BigEndian32(44100) + BE16(16) + std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
    auto aiff = [&](const std::string& tagChunk) {
        const std::string chunks = Chunk("COMM", comm, true) + Chunk("SSND", std::string(800, '\2'), true) + tagChunk;
        return "FORM" + BigEndian32(uint32_t(4 + chunks.size())) + "AIFF" + chunks;
    };
    // Sizes are little-endian with 64 bits and include the 12 bytes of ID and size, hence 12 + 64
    // for the data. metaOffset is stored as given, so a row can point away from the tag that
    // follows.
    auto dsf = [&](uint64_t metaOffset, bool withTag) {
        const std::string fmt = "fmt " + LittleEndian64(52) + LittleEndian32(1) + LittleEndian32(0) + LittleEndian32(2) +
                                LittleEndian32(2) + LittleEndian32(2822400) + LittleEndian32(1) +
                                LittleEndian64(2822400) + LittleEndian32(4096) + LittleEndian32(0);
        const std::string data = "data" + LittleEndian64(12 + 64) + std::string(64, '\x69');
        std::string body = fmt + data;
        const uint64_t total = 28 + body.size() + (withTag ? kTag.size() : 0);
        return "DSD " + LittleEndian64(28) + LittleEndian64(total) + LittleEndian64(metaOffset) + body +
               (withTag ? kTag : "");
    };
    // The header, fmt and data chunks come before the tag, which puts it at 156.
    const uint64_t tagAt = 28 + 52 + 76;
    auto dff = [&](const std::string& tagId) {
        const std::string prop = "SND " + ("FS  " + BigEndian64(4) + BigEndian32(2822400)) +
                                 ("CHNL" + BigEndian64(10) + BE16(2) + "SLFTSRGT") + ("CMPR" + BigEndian64(4) + "DSD ");
        std::string chunks = "FVER" + BigEndian64(4) + std::string("\x01\x05\x00\x00", 4) + "PROP" +
                             BigEndian64(prop.size()) + prop + "COMT" + BigEndian64(3) + "abc" + '\0' + "DSD " +
                             BigEndian64(1000) + std::string(1000, '\x69') + tagId + BigEndian64(kTag.size()) + kTag;
        return "FRM8" + BigEndian64(4 + chunks.size()) + "DSD " + chunks;
    };
    const ContainerCase cases[] = {
        {"AIFF ID3", aiff(Chunk("ID3 ", kTag, true)), 0, sftAIFF},
        {"AIFF id3 lower case", aiff(Chunk("id3 ", kTag, true)), 1, sftAIFF},
        {"DSF tag", dsf(tagAt, true), 0, sftDSF},
        {"DSF offset 0", dsf(0, true), 1, sftDSF},
        {"DSF offset past the end", dsf(uint64_t(1) << 62, true), 1, sftDSF},
        {"DFF after odd chunk", dff("ID3 "), 0, sftDFF},
        {"DFF without tag", dff("JUNK"), 1, sftDFF},
        {"MPEG frame data", std::string("\xFF\xFB\x90\x64", 4) + std::string(500, '\0'), 1, sftMPEG},
        {"plain text", "Nothing to see here", 1, sftUnknown},
    };
    for (const ContainerCase& c : cases)
        ExpectContainerCase(c);
    TID3v2Tag tag;
    LoadBytes(tag, cases[0].bytes);
    EXPECT_EQ(tag.AIFFInfo.Channels, 2);
    EXPECT_EQ(tag.AIFFInfo.SampleFrames, 44100u);
    EXPECT_EQ(tag.AIFFInfo.SampleRate, 44100.0);
    // 44100 frames at 44100 Hz last one second.
    EXPECT_DOUBLE_EQ(tag.PlayTime(), 1.0);
    LoadBytes(tag, cases[2].bytes);
    EXPECT_EQ(tag.DSFInfo->ChannelType, dsfctStereo);
    EXPECT_EQ(tag.DSFInfo->SamplingFrequency, 2822400u);
    EXPECT_DOUBLE_EQ(tag.PlayTime(), 1.0);
    // 2822400 one-bit samples per second in 2 channels are 5644.8 kbit/s, rounded up to 5645.
    EXPECT_EQ(tag.BitRate, 5645);
    LoadBytes(tag, cases[5].bytes);
    // The first two version bytes, 1 and 5, make up this text.
    EXPECT_EQ(tag.DFFInfo->FormatVersion, u"1.5");
    EXPECT_EQ(tag.DFFInfo->SampleRate, 2822400u);
    EXPECT_EQ(tag.DFFInfo->ChannelNumber, 2);
    EXPECT_EQ(tag.DFFInfo->CompressionName, u"Not Compressed");
    EXPECT_EQ(tag.DFFInfo->SoundDataLength, 1000u);
}

// Files written by ffmpeg and mutagen, read back here and by mutagen.
TEST(ID3v2Containers, RealWaveAndAiff)
{
    TempDir dir;
    const auto wav = dir / "a.wav", aif = dir / "a.aiff";
    // Needs ffmpeg on the path. The AIFF keeps the tag ffmpeg writes, while the WAVE gets its tag
    // from mutagen below.
    for (const auto& f : {wav, aif})
        ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "sine=duration=0.5", "-metadata", "title=Aiff Title", "-write_id3v2", "1", f.string()})
                      .ExitCode,
                  0);
    // The title is stored as UTF-8 and the artist as UTF-16, so both decodings are used. The
    // script prints the title as mutagen reads it back, for comparison with the reader's own
    // result.
    const auto py = RunProcess(
        {"/usr/bin/python3", "-c",
         "import sys, mutagen.wave, mutagen.id3 as I\n"
         "w = mutagen.wave.WAVE(sys.argv[1]); w.add_tags()\n"
         "w.tags.add(I.TIT2(encoding=3, text='Wav\u00e9 Title')); w.tags.add(I.TPE1(encoding=1, text='Artist'))\n"
         "w.tags.add(I.COMM(encoding=1, lang='eng', desc='', text='note')); w.save()\n"
         "print(mutagen.wave.WAVE(sys.argv[1]).tags['TIT2'].text[0])\n",
         wav.string()});
    ASSERT_EQ(py.ExitCode, 0) << py.Errors;
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(wav, true), 0);
    EXPECT_EQ(tag.SourceFileType(), sftWAVE);
    EXPECT_EQ(tag.WAVInfo.SamplesPerSec, 44100u);
    EXPECT_NEAR(tag.PlayTime(), 0.5, 0.01);
    // print ends its output with a line feed, so one is added to the text read here.
    EXPECT_EQ(py.Output, base::EncodeUtf8(tag.GetUnicodeText(u"TIT2")) + "\n");
    EXPECT_EQ(tag.GetUnicodeText(u"TPE1"), u"Artist");

    // The same object is loaded again, so the values of the WAVE file must give way to those of
    // the AIFF.
    ASSERT_EQ(tag.LoadFromFile(aif, true), 0);
    EXPECT_EQ(tag.SourceFileType(), sftAIFF);
    EXPECT_EQ(tag.AIFFInfo.SampleRate, 44100.0);
    EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Aiff Title");
}
