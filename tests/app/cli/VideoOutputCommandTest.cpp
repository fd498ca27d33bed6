// "sonimage encode" and "sonimage album" before and around the encode: where the MP4 goes
// (a folder as --out, a place that cannot take it, said before ffmpeg runs), the exit code
// of a song that cannot be read, and the title of a song without one.
#include "support/Ffprobe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

using namespace sonimage::test;
namespace fs = std::filesystem;

namespace {

void Tag(const fs::path& Mp3, std::vector<std::string> Args)
{
    Args.insert(Args.begin(), "mid3v2");
    Args.insert(Args.end(), {"--", Mp3.string()});
    const auto r = RunProcess(Args);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

TEST(VideoOutput, AFolderAsOutTakesTheDefaultNameInsideIt)
{
    TempDir dir;
    MakeMp3(dir / "song.mp3", 1);
    Tag(dir / "song.mp3", {"-t", "Song", "-A", "Live \"1\": Home"});
    MakeMp3(dir / "two.mp3", 1);
    fs::create_directory(dir / "videos");

    auto r = RunSonimage({"encode", (dir / "song.mp3").string(), "--out", (dir / "videos").string(), "--fast",
                          "--size", "3", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("\"output\": \"" + (dir / "videos" / "song.mp4").string() + "\""), std::string::npos)
        << r.Output;
    EXPECT_EQ(ProbeText(dir / "videos" / "song.mp4", "format_tags=title"), "Song\n");

    // The album's default name, made portable, inside the folder.
    r = RunSonimage({"album", (dir / "song.mp3").string(), (dir / "two.mp3").string(), "--out",
                     (dir / "videos").string(), "--mode", "fast", "--size", "3"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(FileNames(dir / "videos"), (std::set<std::string>{"song.mp4", "Live _1__ Home.mp4"}));
    EXPECT_EQ(ProbeText(dir / "videos" / "Live _1__ Home.mp4", "format_tags=title"), "Live \"1\": Home\n");
}

TEST(VideoOutput, APlaceThatCannotTakeTheMp4IsSaidBeforeFFmpegRuns)
{
    TempDir dir, install;
    MakeMp3(dir / "song.mp3", 1);
    MakeMp3(dir / "two.mp3", 1);
    WriteFileBytes(dir / "notes.txt", "a file, not a folder");
    fs::create_directories(dir / "taken" / "song.mp4");
    fs::create_directories(dir / "taken" / (dir.path().filename().string() + ".mp4")); // the album's name
    // A folder that refuses new files; root may write anywhere but in /sys.
    fs::path locked = "/sys";
    if (geteuid() != 0) {
        locked = dir / "locked";
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The programs as installed, with an ffmpeg that leaves a mark when anything starts it.
    fs::copy_file(SonimageExe(), install / "sonimage");
    fs::copy_file(SonimageExe().parent_path() / "sonimage-gui", install / "sonimage-gui");
    WriteFileBytes(install / "ffmpeg", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 1\n");
    fs::permissions(install / "ffmpeg", fs::perms::owner_all);
    const auto before = FileNames(dir.path());

    const struct {
        fs::path out;
        std::string message;
    } cases[] = {
        {dir / "missing" / "x.mp4", "the folder '" + (dir / "missing").string() + "' does not exist"},
        {dir / "notes.txt" / "x.mp4", (dir / "notes.txt").string() + "' is not a folder"},
        {locked / "x.mp4", "the folder '" + locked.string() + "' does not take new files"},
        {dir / "taken", "a folder has that name"},
        {dir / "song.mp3", "it is an input, which the video would replace"},
    };
    for (const auto& c : cases)
        for (const char* command : {"encode", "album"}) {
            SCOPED_TRACE(std::string(command) + " --out " + c.out.string());
            std::vector<std::string> args{(install / "sonimage").string(), command, (dir / "song.mp3").string()};
            if (std::string(command) == "album")
                args.push_back((dir / "two.mp3").string());
            args.insert(args.end(), {"--out", c.out.string(), "--size", "3"});
            const auto r = RunProcess(args);
            EXPECT_EQ(r.ExitCode, 1) << r.Errors;
            EXPECT_NE(r.Errors.find("sonimage " + std::string(command) + ": cannot write '"), std::string::npos)
                << r.Errors;
            EXPECT_NE(r.Errors.find(c.message), std::string::npos) << r.Errors;
            EXPECT_FALSE(fs::exists(install / "ran")) << "ffmpeg ran";
            fs::remove(install / "ran");
            EXPECT_EQ(FileNames(dir.path()), before);
        }
    if (geteuid() != 0)
        fs::permissions(locked, fs::perms::owner_all);
}

// A song ffmpeg cannot read is an unreadable input (exit 2), as a missing one is and as the
// album says of its tracks; an empty file is refused before ffmpeg is asked.
TEST(VideoOutput, ASongThatCannotBeReadExitsWithTwo)
{
    TempDir dir;
    WriteFileBytes(dir / "fake.mp3", "just some text\n");
    WriteFileBytes(dir / "empty.mp3", "");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"fake.mp3", "fake.mp3: No duration found"},
        {"empty.mp3", "empty.mp3': the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = RunSonimage({"encode", (dir / c.file).string(), "--size", "3"});
        EXPECT_EQ(r.ExitCode, 2) << r.Errors;
        EXPECT_NE(r.Errors.find(c.message), std::string::npos) << r.Errors;
    }
    EXPECT_EQ(RunSonimage({"encode", (dir / "empty.mp3").string()}).Errors.find("reading the audio"), std::string::npos);
    EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"fake.mp3", "empty.mp3"}));
}

TEST(VideoOutput, ASongWithoutATitleIsNamedAfterItsFile)
{
    TempDir dir;
    MakeMp3(dir / "Morning take.mp3", 1);
    Tag(dir / "Morning take.mp3", {"-a", "Someone"});
    const auto r = RunSonimage({"encode", (dir / "Morning take.mp3").string(), "--fast", "--size", "3", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("\"title\": \"Morning take\", \"artist\": \"Someone\""), std::string::npos) << r.Output;
    EXPECT_NE(r.Errors.find("Morning take.mp3: No title in the tags: the file name is used"), std::string::npos)
        << r.Errors;
    EXPECT_EQ(ProbeText(dir / "Morning take.mp4", "format_tags=title,artist"), "Morning take\nSomeone\n");

    // A title given wins, and nothing is said.
    const auto given = RunSonimage({"encode", (dir / "Morning take.mp3").string(), "--fast", "--size", "3", "--title",
                                    "Given", "--out", (dir / "given.mp4").string()});
    ASSERT_EQ(given.ExitCode, 0) << given.Errors;
    EXPECT_EQ(given.Errors.find("No title"), std::string::npos) << given.Errors;
    EXPECT_EQ(ProbeText(dir / "given.mp4", "format_tags=title"), "Given\n");
}

} // namespace
