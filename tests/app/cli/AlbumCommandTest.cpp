// "sonimage album" through the real executable and Debian's ffmpeg: the defaults taken from
// the first track, the pictures each track brings (its cover, else white) or the one given,
// the chapter list printed for a video site's description and as JSON, and the exit code of
// an unreadable track.
#include "support/Ffprobe.h"
#include "support/SongRecipes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace sonimage::test;
namespace fs = std::filesystem;

namespace {

void Tone(const fs::path& Mp3, double Seconds, const std::string& Quality)
{
    RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(Seconds),
               "-ac", "2", "-c:a", "libmp3lame", Quality == "vbr" ? "-q:a" : "-b:a", Quality == "vbr" ? "4" : Quality,
               Mp3.string()});
}

void Tag(const fs::path& Mp3, std::vector<std::string> Args)
{
    Args.insert(Args.begin(), "mid3v2");
    Args.insert(Args.end(), {"--", Mp3.string()});
    const auto r = RunProcess(Args);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

// A folder of that name in Dir, and a picture of that colour beside it.
fs::path FolderWithPicture(const TempDir& Dir, const std::string& Name, const std::string& Colour)
{
    fs::create_directory(Dir / Name);
    RunFfmpeg({"-f", "lavfi", "-i", "color=c=" + Colour + ":s=320x200", "-frames:v", "1",
               (Dir / (Colour + ".png")).string()});
    return Dir / Name;
}

// The colour of the picture's top left corner (no text there) at Seconds: "r,g,b" as lo/hi.
std::string CornerAt(const fs::path& Mp4, double Seconds)
{
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string(Seconds), "-i",
                               Mp4.string(), "-frames:v", "1", "-vf", "crop=8:8:0:0,scale=1:1,format=rgb24", "-f",
                               "rawvideo", "-"});
    if (r.Output.size() != 3)
        return "no frame";
    std::string colour;
    for (char c : r.Output)
        colour += std::string(colour.empty() ? "" : ",") + (uint8_t(c) > 200 ? "hi" : uint8_t(c) < 60 ? "lo" : "mid");
    return colour;
}

TEST(AlbumCommand, TakesTheAlbumsTextsAndEachTracksCoverAndPrintsTheDescription)
{
    TempDir dir;
    const fs::path folder = FolderWithPicture(dir, "Home Recordings", "red");
    Tone(folder / "01.mp3", 2.0, "128k");
    Tag(folder / "01.mp3", {"-t", "Opening", "-a", "The Band", "-A", "Live at Home", "--TPE2", "Various",
                            "-p", (dir / "red.png").string() + ":front:3:image/png"});
    Tone(folder / "02.mp3", 2.5, "vbr");
    Tag(folder / "02.mp3", {"-t", "Middle", "-a", "Guest"});
    Tone(folder / "03 untitled.mp3", 2.0, "96k");

    const auto r = RunSonimage({"album", (folder / "01.mp3").string(), (folder / "02.mp3").string(),
                                (folder / "03 untitled.mp3").string(), "--mode", "fast", "--size", "3"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // Named after the album, in the first track's folder.
    const fs::path mp4 = folder / "Live at Home.mp4";
    ASSERT_TRUE(fs::exists(mp4)) << r.Errors;
    EXPECT_NE(r.Errors.find(", 3 tracks, "), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find(" s, fast, MP3 frames copied)\n"), std::string::npos) << r.Errors;

    // The printed list is the chapters' starts, as a description's timestamps.
    const auto starts = ProbeChapterStarts(mp4);
    ASSERT_EQ(starts.size(), 3u);
    std::ostringstream description;
    const char* titles[] = {"Opening", "Middle", "03 untitled"};
    for (int i = 0; i < 3; ++i)
        description << "0:0" << int(starts[i]) << " " << titles[i] << "\n";
    EXPECT_EQ(r.Output, description.str());
    EXPECT_EQ(ProbeText(mp4, "format_tags=title"), "Live at Home\n");
    EXPECT_EQ(ProbeText(mp4, "format_tags=artist"), "Various\n");
    EXPECT_EQ(ProbeText(mp4, "format_tags=comment"), description.str());

    // The first track shows its cover, the others white.
    EXPECT_EQ(CornerAt(mp4, (starts[0] + starts[1]) / 2), "hi,lo,lo");
    EXPECT_EQ(CornerAt(mp4, (starts[1] + starts[2]) / 2), "hi,hi,hi");
    EXPECT_EQ(CornerAt(mp4, starts[2] + 1), "hi,hi,hi");
}

TEST(AlbumCommand, FallsBackToTheFolderAndTheFirstArtistAndReportsJson)
{
    TempDir dir;
    const fs::path folder = FolderWithPicture(dir, "Talk", "blue");
    Tone(folder / "part1.mp3", 1.5, "64k");
    Tag(folder / "part1.mp3", {"-t", "Part \"one\"", "-a", "Speaker"});
    Tone(folder / "part2.mp3", 2.0, "64k");

    const auto r = RunSonimage({"album", (folder / "part1.mp3").string(), (folder / "part2.mp3").string(), "--image",
                                (dir / "blue.png").string(), "--mode", "compatible", "--size", "3", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    const fs::path mp4 = folder / "Talk.mp4";
    EXPECT_NE(r.Output.find("\"output\": \"" + mp4.string() + "\""), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\"title\": \"Talk\", \"artist\": \"Speaker\""), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\"mode\": \"compatible\", \"audio_copied\": false"), std::string::npos) << r.Output;
    EXPECT_NE(r.Errors.find(" s, compatible)\n"), std::string::npos) << r.Errors;
    EXPECT_NE(r.Output.find("\"chapters\": [{\"start\": 0.000, \"end\": 1.500, \"title\": \"Part \\\"one\\\"\"}, "
                            "{\"start\": 1.500, \"end\": 3.500, \"title\": \"part2\"}]"),
              std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find("\"description\": \"0:00 Part \\\"one\\\"\\n0:01 part2\""), std::string::npos) << r.Output;
    EXPECT_EQ(ProbeText(mp4, "format_tags=title"), "Talk\n");
    EXPECT_EQ(ProbeText(mp4, "format_tags=artist"), "Speaker\n");
    // The picture given is every track's.
    EXPECT_EQ(CornerAt(mp4, 0.7), "lo,lo,hi");
    EXPECT_EQ(CornerAt(mp4, 2.5), "lo,lo,hi");
}

TEST(AlbumCommand, AnUnreadableTrackIsNamedAndNothingIsWritten)
{
    TempDir dir;
    Tone(dir / "a.mp3", 1.0, "64k");
    WriteFileBytes(dir / "b.mp3", "no audio here");
    const auto r = RunSonimage({"album", (dir / "a.mp3").string(), (dir / "b.mp3").string(), "--out",
                                (dir / "out.mp4").string()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Errors.find("Track 2 (b.mp3)"), std::string::npos) << r.Errors;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

} // namespace
