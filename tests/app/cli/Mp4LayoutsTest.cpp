// set-mp4-tags on every MP4 layout ffmpeg writes (plain, faststart, the fragmented kinds,
// QuickTime, audio only, reserved moov space) and on a file whose chunks sit just below
// 4 GiB: either every stream's packets come through unchanged and decode cleanly, or the
// file is refused and left byte for byte as it was.
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace sonimage::app {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// Long enough that no layout's moov can take the texts in place.
const std::string kTitle = std::string(3000, 'T') + " title";
const std::string kArtist = std::string(3000, 'A');
const std::string kComment = std::string(3000, 'C');

void RunOrThrow(const std::vector<std::string>& argv)
{
    const auto r = RunProcess(argv);
    if (r.ExitCode != 0)
        throw std::runtime_error(argv.back() + ": " + r.Errors);
}

// One short clip, encoded once, that every layout remuxes: a key frame every quarter second
// gives several fragments.
fs::path MakeSource(const TempDir& dir)
{
    const fs::path source = dir / "source.mkv";
    RunOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=128x96:r=20:d=1", "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=22050:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-g", "5",
         "-c:a", "aac", "-b:a", "32k", "-shortest", source.string()});
    return source;
}

ProcessResult SetTags(const fs::path& file)
{
    return RunSonimage({"set-mp4-tags", file.string(), "--title", kTitle, "--artist", kArtist, "--comment", kComment});
}

TEST(Mp4Layouts, EveryLayoutIsTaggedIntactOrRefusedUntouched)
{
    struct Layout {
        const char* name;
        const char* extension;
        std::vector<std::string> options;
    } layouts[] = {
        {"plain", "mp4", {}},
        {"faststart", "mp4", {"-movflags", "+faststart"}},
        {"fragmented, empty moov", "mp4", {"-movflags", "+frag_keyframe+empty_moov"}},
        {"fragmented", "mp4", {"-movflags", "+frag_keyframe"}},
        {"fragmented with a global sidx", "mp4", {"-movflags", "+frag_keyframe+global_sidx"}},
        {"fragmented, base is moof", "mp4", {"-movflags", "+frag_keyframe+empty_moov+default_base_moof"}},
        {"dash", "mp4", {"-f", "mp4", "-movflags", "+dash"}},
        {"cmaf", "mp4", {"-movflags", "+cmaf"}},
        {"ismv", "ismv", {"-f", "ismv"}},
        {"isml", "mp4", {"-movflags", "+isml+frag_keyframe"}},
        {"quicktime", "mov", {}},
        {"audio only", "m4a", {"-vn"}},
        {"reserved moov space", "mp4", {"-moov_size", "8192"}},
    };
    TempDir dir;
    const fs::path source = MakeSource(dir);
    int saved = 0;
    for (const auto& l : layouts) {
        const fs::path file = dir / (std::string("clip.") + l.extension);
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.string(), "-c", "copy"};
        argv.insert(argv.end(), l.options.begin(), l.options.end());
        argv.push_back(file.string());
        RunOrThrow(argv);

        const std::string before = ReadFileBytes(file);
        const StreamCheck streams = CheckStreams(file);
        ASSERT_EQ(streams.Hashes.rfind("0,", 0), 0u) << l.name << ": " << streams.Hashes;
        // ffmpeg's own output is not always consistent (its global sidx leaves the fragment
        // bases behind): such a file must be refused, every sound one tagged.
        const bool sound = streams.DecodeErrors.empty();
        ASSERT_EQ(RunSonimage({"tags", file.string()}).ExitCode, 0) << l.name;

        const auto r = SetTags(file);
        if (sound) {
            ASSERT_EQ(r.ExitCode, 0) << l.name << ": " << r.Errors;
            ++saved;
            EXPECT_NE(ReadFileBytes(file), before) << l.name;
            EXPECT_EQ(CheckStreams(file), streams) << l.name; // same packets, decoded without an error
            const auto read = RunSonimage({"tags", file.string()});
            EXPECT_EQ(read.ExitCode, 0) << l.name;
            EXPECT_NE(read.Output.find(" title"), std::string::npos) << l.name;
        } else {
            EXPECT_EQ(r.ExitCode, 1) << l.name;
            EXPECT_NE(r.Errors.find("the MP4 is unchanged"), std::string::npos) << l.name << ": " << r.Errors;
            EXPECT_EQ(ReadFileBytes(file), before) << l.name;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << l.name;
        fs::remove(file);
    }
    EXPECT_GE(saved, 12); // at most ffmpeg's two global-sidx layouts may be unsound
}

std::string ReadHead(const fs::path& file, size_t count)
{
    std::ifstream in(file, std::ios::binary);
    std::string s(count, '\0');
    in.read(s.data(), static_cast<std::streamsize>(count));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

TEST(Mp4Layouts, ChunksJustBelow4GiBGet64BitOffsetsAndTheHolesStayHoles)
{
    // A faststart file whose mdat begins with almost 4 GiB of zeros (a hole, so no disk
    // space), its last chunk a few hundred bytes below 2^32.
    TempDir dir;
    const fs::path source = MakeSource(dir), small = dir / "small.mp4", big = dir / "big.mp4";
    RunOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.string(), "-c", "copy", "-movflags", "+faststart",
         small.string()});
    const std::string bytes = ReadFileBytes(small);
    const size_t mdat = bytes.find("mdat") - 4;
    const std::vector<uint64_t> offsets = ChunkOffsets(bytes);
    ASSERT_FALSE(offsets.empty());
    const uint64_t last = *std::max_element(offsets.begin(), offsets.end());
    const uint64_t zeros = (1ull << 32) - 300 - last - 8; // the large mdat header adds 8 bytes
    const std::string head = ShiftStco(bytes.substr(0, mdat), static_cast<uint32_t>(zeros + 8));
    const std::string payload = bytes.substr(mdat + 8);
    {
        std::ofstream out(big, std::ios::binary);
        out << head << U32(1) << "mdat" << U64(16 + zeros + payload.size());
        out.seekp(static_cast<std::streamoff>(head.size() + 16 + zeros));
        out << payload;
    }
    const std::vector<uint64_t> shifted = ChunkOffsets(ReadHead(big, head.size()));
    ASSERT_EQ(*std::max_element(shifted.begin(), shifted.end()), (1ull << 32) - 300);
    const StreamCheck streams = CheckStreams(small);
    ASSERT_EQ(streams.DecodeErrors, "");
    ASSERT_EQ(CheckStreams(big), streams); // the fixture plays as the small file does

    const auto r = SetTags(big);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(CheckStreams(big), streams);
    const std::string newHead = ReadHead(big, 1 << 20);
    EXPECT_NE(newHead.find("co64"), std::string::npos);
    EXPECT_EQ(newHead.find("stco"), std::string::npos);
    const std::vector<uint64_t> moved = ChunkOffsets(newHead);
    ASSERT_EQ(moved.size(), offsets.size());
    EXPECT_GT(*std::max_element(moved.begin(), moved.end()), 1ull << 32);
    struct stat st {};
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 1ll << 32);
    EXPECT_LT(st.st_blocks * 512, 64ll << 20); // the zeros were not written out
}

} // namespace
} // namespace sonimage::app
