// "sonimage tags" on MP4 files: the audio named by its real codec (the modes' MP2, MP3 and
// AAC all sit in "mp4a" entries) and covers given as pictures, not as text.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace sonimage::test;
namespace fs = std::filesystem;

namespace {

// Returns the codec name from the `tags --json` output. If the key is missing or its value is not
// a quoted string, it returns "no audio", so the caller's comparison fails with readable text
// instead of an exception from substr.
std::string AudioOf(const std::string& Json)
{
    const size_t at = Json.find("\"audio\": {\"format\": \"");
    // 21 is the length of the searched pattern, up to and including the value's opening quote.
    // With the match at 100 and the value mp2, the name starts at 121, its closing quote is at
    // 124, and 124 - 100 - 21 gives 3 characters.
    return at == std::string::npos ? "no audio" : Json.substr(at + 21, Json.find('"', at + 21) - at - 21);
}

TEST(Mp4TagsCommand, TheAudioIsNamedByItsCodec)
{
    TempDir dir;
    const struct {
        const char* file;
        std::vector<std::string> encoding;
        const char* name;
    } cases[] = {
        {"standard.mp4", {"-c:a", "mp2"}, "mp2"},
        {"fast.mp4", {"-c:a", "libmp3lame"}, "mp3"},
        {"low.mp4", {"-c:a", "mp2", "-ar", "22050"}, "mp2"}, // MPEG-2's object type
        {"compatible.mp4", {"-c:a", "aac"}, "aac"},
        {"he.m4a", {"-c:a", "aac", "-profile:a", "aac_he"}, "he-aac"},
        {"ac3.mp4", {"-c:a", "ac3"}, "ac-3"},
        {"opus.mp4", {"-c:a", "libopus"}, "opus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"-f", "lavfi", "-i", "sine=d=0.5:r=48000"};
        // ffmpeg applies options to the next file named, so the encoding goes after the input and
        // before the output path.
        args.insert(args.end(), c.encoding.begin(), c.encoding.end());
        args.push_back((dir / c.file).string());
        RunFfmpeg(args);
        const auto json = RunSonimage({"tags", (dir / c.file).string(), "--json"});
        ASSERT_EQ(json.ExitCode, 0) << json.Errors;
        EXPECT_EQ(AudioOf(json.Output), c.name) << json.Output;
        const auto text = RunSonimage({"tags", (dir / c.file).string()});
        // The leading newline ties the match to the start of a line, and the trailing comma makes
        // the name match whole.
        EXPECT_NE(text.Output.find("\naudio:    " + std::string(c.name) + ", "), std::string::npos) << text.Output;
    }
}

TEST(Mp4TagsCommand, CoversAreListedWithTheirFormatAndSize)
{
    TempDir dir;
    RunFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", (dir / "red.png").string()});
    RunFfmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "aac", (dir / "ours.mp4").string()});
    // Copied before any tags are written, so mutagen's covers below go into a file that has none
    // of ours.
    fs::copy_file(dir / "ours.mp4", dir / "theirs.mp4");

    // Our own write: one JPEG.
    auto r = RunSonimage({"set-mp4-tags", (dir / "ours.mp4").string(), "--title", "T", "--cover",
                          (dir / "red.png").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // The PNG is stored as a JPEG whose size is not known beforehand, so mutagen, an independent
    // reader, supplies the expected byte count.
    const auto mutagenCover = RunProcess({"/usr/bin/python3", "-c",
                                          "import sys\nfrom mutagen.mp4 import MP4\n"
                                          "print(len(bytes(MP4(sys.argv[1]).tags['covr'][0])))\n",
                                          (dir / "ours.mp4").string()});
    ASSERT_EQ(mutagenCover.ExitCode, 0) << mutagenCover.Errors;
    r = RunSonimage({"tags", (dir / "ours.mp4").string(), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // The closing brackets right after the byte count prove that the item holds exactly one
    // picture. stoi stops at the newline that print adds.
    EXPECT_NE(r.Output.find("{\"name\": \"covr\", \"type\": 13, \"pictures\": [{\"format\": \"jpeg\", \"bytes\": " +
                            std::to_string(std::stoi(mutagenCover.Output)) + "}]}"),
              std::string::npos)
        << r.Output;

    // mutagen's: a PNG and a JPEG in one item, and a picture of data type 0 known by its bytes.
    const auto made = RunProcess({"/usr/bin/python3", "-c",
                                  "import sys\nfrom mutagen.mp4 import MP4, MP4Cover\n"
                                  "f = MP4(sys.argv[1])\n"
                                  "f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_PNG),\n"
                                  "             MP4Cover(b'\\xff\\xd8\\xff\\xe0 jpeg', MP4Cover.FORMAT_JPEG),\n"
                                  "             MP4Cover(b'\\x89PNG more', 0), MP4Cover(b'text', 0)]\n"
                                  "f.save()\n",
                                  (dir / "theirs.mp4").string(), (dir / "red.png").string()});
    ASSERT_EQ(made.ExitCode, 0) << made.Errors;
    r = RunSonimage({"tags", (dir / "theirs.mp4").string(), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // The item's type is that of its first picture, 14 for PNG, though the others carry 13 and 0.
    // The PNG counts its whole file, the two short pictures 4 + 5 = 9 bytes each, and the bytes
    // "text" match no picture signature, so their format is null.
    EXPECT_NE(r.Output.find("{\"name\": \"covr\", \"type\": 14, \"pictures\": [{\"format\": \"png\", \"bytes\": " +
                            std::to_string(fs::file_size(dir / "red.png")) +
                            "}, {\"format\": \"jpeg\", \"bytes\": 9}, {\"format\": \"png\", \"bytes\": 9}, "
                            "{\"format\": null, \"bytes\": 4}]}"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(r.Output.find("\"text\": \"0\""), std::string::npos) << r.Output;
}

} // namespace
