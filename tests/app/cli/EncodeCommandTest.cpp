// "sonimage encode" and "sonimage demo" through the real executable and Debian's ffmpeg:
// the MP4s judged by ffprobe, the picture chosen, --json, a SIGTERM in the middle, missing
// ffmpeg and bad input.
#include "support/Ffprobe.h"
#include "support/Processes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the sonimage executable on small songs made on the spot and judges its exit codes,
// messages, JSON and the files it leaves, with ffprobe and ffmpeg reading the MP4s. Songs,
// pictures and earlier outputs are set up in a TempDir. Several tests end by comparing the
// complete list of file names there, so a forgotten partial file fails them, and helpers put their
// scratch files elsewhere. An ASSERT in a helper such as Tag leaves that helper but not the test.
// The SIGTERM test starts its child with posix_spawn and environ, since it needs the process id
// while the command runs.
extern char** environ;

using namespace sonimage::test;
namespace fs = std::filesystem;

namespace {

// The colour of one pixel of the video's first frame, as "r,g,b".
std::string PixelAt(const fs::path& mp4, int x, int y)
{
    // A directory of its own, so the raw file cannot show up in a test's list of file names.
    TempDir scratch;
    const fs::path raw = scratch / "pixel.raw";
    RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", mp4.string(), "-frames:v", "1", "-vf",
                "crop=2:2:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo", "-pix_fmt", "rgb24",
                raw.string()});
    // A missing file counts as no bytes. A failed ffmpeg run thus ends as "no pixel", which
    // matches no expected colour. A full crop has 2 × 2 pixels of 3 bytes, 12 in all.
    const std::string bytes = fs::exists(raw) ? ReadFileBytes(raw) : "";
    if (bytes.size() != 12) // 2x2: chroma is shared by pixel pairs
        return "no pixel";
    auto level = [](char c) {
        // Where char is signed, a full 255 would be -1 and count as "lo" without this cast.
        const int v = static_cast<uint8_t>(c);
        return v > 200 ? "hi" : v < 60 ? "lo" : "mid";
    };
    // The first three bytes are the red, green and blue of the crop's top left pixel; the other
    // three pixels are not looked at.
    return std::string(level(bytes[0])) + "," + level(bytes[1]) + "," + level(bytes[2]);
}

void MakePicture(const fs::path& file, const std::string& colour)
{
    // -update 1 lets ffmpeg's image writer use a plain file name that has no number pattern in it.
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "color=c=" + colour + ":s=320x200", "-frames:v", "1", "-update", "1", file.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

void Tag(const fs::path& mp3, std::vector<std::string> args)
{
    args.insert(args.begin(), "mid3v2");
    // The "--" ends the options, so the path cannot be read as one.
    args.insert(args.end(), {"--", mp3.string()});
    const auto r = RunProcess(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

// An MP3 whose ID3v2.2 tag holds one PIC frame with a PNG.
void MakeMp3WithVersion22Picture(const fs::path& mp3, const fs::path& png)
{
    const std::string picture = ReadFileBytes(png);
    // The length 6 is needed because the text starts with a zero byte; built from the bare
    // literal, the string would be empty.
    std::string frame = std::string("\0PNG\x03\0", 6) + picture; // Latin-1, format, front cover, no description
    // Version 2.2 frames have a three-letter name and a three-byte size, high byte first, with no
    // flags. A size of 70000 becomes the bytes 1, 17 and 112.
    const auto be24 = [](size_t n) { return std::string{char(n >> 16), char(n >> 8), char(n)}; };
    std::string body = "PIC" + be24(frame.size()) + frame;
    // One zero byte for Latin-1 and the nine characters of the title make the 10.
    const std::string title = std::string("\0Old style", 10);
    body += "TT2" + be24(title.size()) + title;
    // The tag size leaves out the ten header bytes, so it is that of the frames alone.
    const size_t n = body.size();
    // Version 2, revision 0 and no flags, then the size. Unlike the frame sizes, this one holds 7
    // bits to a byte, so that no byte has its top bit set: 300 = 2 × 128 + 44 is stored as 0, 0,
    // 2, 44.
    const std::string header = std::string("ID3\x02\0\0", 6) +
                               std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
    TempDir scratch;
    MakeMp3(scratch / "plain.mp3", 1);
    // The tag must come first and the sound follow directly after it, as the size in the header
    // tells a reader where the MPEG frames begin.
    WriteFileBytes(mp3, header + body + ReadFileBytes(scratch / "plain.mp3"));
}

TEST(EncodeCommand, EncodesWithTheRightPictureAndTexts)
{
    TempDir dir;
    MakePicture(dir / "blue.png", "blue");
    MakePicture(dir / "red.jpg", "red");
    MakePicture(dir / "yellow.png", "yellow");

    // With --image, tags from the MP3 and one option overriding them.
    MakeMp3(dir / "given.mp3", 1);
    Tag(dir / "given.mp3", {"-t", "Song", "-a", "Band", "-c", "Note"});
    // Without: the front cover wins over a picture listed before it.
    MakeMp3(dir / "covered.mp3", 1);
    // The option reads file:description:type:MIME type. Type 4 is a back cover and type 3 a front
    // cover. The descriptions differ, so the second call adds a picture and does not replace the
    // first.
    Tag(dir / "covered.mp3", {"-p", (dir / "blue.png").string() + ":back:4:image/png"});
    Tag(dir / "covered.mp3", {"-p", (dir / "red.jpg").string() + ":front:3:image/jpeg"});
    // A version 2.2 picture.
    MakeMp3WithVersion22Picture(dir / "old.mp3", dir / "yellow.png");
    // No picture at all: the blank picture is white.
    MakeMp3(dir / "plain.mp3", 1);
    // A cover as browsers save pictures: WebP, red in a profile that swaps red and green, so
    // it shows green.
    const auto webp = RunProcess({"/usr/bin/python3", "-c",
                                  "import sys\nfrom PIL import Image\nImage.new('RGB', (320, 200), (255, 0, 0))"
                                  ".save(sys.argv[1], lossless=True, icc_profile=open(sys.argv[2], 'rb').read())",
                                  (dir / "swapped.webp").string(),
                                  "/usr/share/color/icc/colord/SwappedRedAndGreen.icc"});
    ASSERT_EQ(webp.ExitCode, 0) << webp.Errors;
    MakeMp3(dir / "webp.mp3", 1);
    Tag(dir / "webp.mp3", {"-p", (dir / "swapped.webp").string() + ":front:3:image/webp"});

    auto r = RunSonimage({"encode", (dir / "given.mp3").string(), "--image", (dir / "blue.png").string(), "--size",
                          "3", "--artist", "Other band", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // Progress lines end at 100%, not at the bar the job resets once the MP4 is finished.
    EXPECT_NE(r.Errors.find("given.mp3: 100% "), std::string::npos) << r.Errors;
    EXPECT_EQ(r.Errors.find(": 0% Finished!"), std::string::npos) << r.Errors;
    // The text stops after "1.0", so the further digits of the duration are left open.
    EXPECT_NE(r.Output.find("\"input\": \"" + (dir / "given.mp3").string() + "\", \"output\": \"" +
                            (dir / "given.mp4").string() + "\", \"duration\": 1.0"),
              std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(", \"title\": \"Song\", "
                            "\"artist\": \"Other band\", \"comment\": \"Note\", \"seconds\": "),
              std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\"result\": \"finished\", \"reason\": \"\", \"mode\": \"standard\"}\n"), std::string::npos)
        << r.Output;
    EXPECT_EQ(ProbeText(dir / "given.mp4", "format_tags=title,artist,comment"), "Song\nOther band\nNote\n");

    // The modes, from the options and from the settings file (an older one names FastEncode).
    const struct {
        std::vector<std::string> options;
        // Content of a settings file for this run, or null to run without writing one.
        const char* settings;
        const char* mode;
        const char* audio; // ffprobe names any MPEG audio in an MP4 "mp3", MP2 too
        // The frame rate as ffprobe's fraction: 1499/50 is 29.98 frames a second, 1/1 a single
        // one.
        const char* rate;
    } modes[] = {
        {{"--fast"}, nullptr, "fast", "mp3\n", "1/1\n"},
        {{}, "[System]\nFastEncode=1\n", "fast", "mp3\n", "1/1\n"},
        {{"--mode", "compatible"}, nullptr, "compatible", "aac\n", "30/1\n"},
        {{}, "[System]\nEncodeMode=2\n", "compatible", "aac\n", "30/1\n"},
        {{"--mode", "standard"}, "[System]\nEncodeMode=1\n", "standard", "mp3\n", "1499/50\n"},
    };
    // The last case gives both an option and a settings file; the mode must then follow the
    // option.
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        std::vector<std::string> args{"encode", (dir / "given.mp3").string(), "--size", "3", "--json",
                                      "--out", (dir / "mode.mp4").string()};
        args.insert(args.end(), m.options.begin(), m.options.end());
        if (m.settings) {
            WriteFileBytes(dir / "mode.ini", m.settings);
            // Set in the test's own environment, from which the command started below gets it.
            setenv("SONIMAGE_SETTINGS_FILE", (dir / "mode.ini").c_str(), 1);
        }
        r = RunSonimage(args);
        // Cleared before the ASSERT: that may leave the test early, and later runs would otherwise
        // still read this settings file.
        unsetenv("SONIMAGE_SETTINGS_FILE");
        ASSERT_EQ(r.ExitCode, 0) << r.Errors;
        EXPECT_NE(r.Output.find("\"mode\": \"" + std::string(m.mode) + "\"}\n"), std::string::npos) << r.Output;
        EXPECT_EQ(ProbeText(dir / "mode.mp4", "stream=codec_name,color_space", "a:0"), m.audio);
        EXPECT_EQ(ProbeText(dir / "mode.mp4", "stream=r_frame_rate", "v:0"), m.rate);
        if (std::string(m.mode) != "standard") {
            EXPECT_EQ(ProbeText(dir / "mode.mp4", "stream=codec_name,color_space", "v:0"), "h264\nbt709\n");
        }
        // The cases share one output name. Removing the file keeps a case from being judged by the
        // video of the case before, and keeps it out of the list of names at the end.
        fs::remove(dir / "mode.mp4");
        // Cases without a settings file come here too; fs::remove reports a missing file by its
        // return value and does not throw.
        fs::remove(dir / "mode.ini");
    }
    // Without --json the line of a finished song names a mode other than the default.
    r = RunSonimage(
        {"encode", (dir / "given.mp3").string(), "--size", "3", "--fast", "--out", (dir / "mode.mp4").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find(" s, fast, audio copied)\n"), std::string::npos) << r.Output;
    fs::remove(dir / "mode.mp4");
    // This is still the video of the first run, as the mode runs wrote to mode.mp4. Size 3 is 426
    // × 240.
    EXPECT_EQ(ProbeText(dir / "given.mp4", "stream=width,height", "v:0"), "426\n240\n");

    // The square size, covered: the 320x200 picture fills the frame, cropped at its sides.
    r = RunSonimage({"encode", (dir / "given.mp3").string(), "--image", (dir / "red.jpg").string(), "--size", "5",
                     "--fit", "cover", "--text-colour", "auto", "--out", (dir / "square.mp4").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(ProbeText(dir / "square.mp4", "stream=width,height", "v:0"), "1080\n1080\n");
    // To fill the height, 200 rows are scaled by 5.4 to 1080. The width becomes 1728, of which 648
    // columns are cut away, so the corner must show the picture.
    EXPECT_EQ(PixelAt(dir / "square.mp4", 4, 4), "hi,lo,lo");
    fs::remove(dir / "square.mp4");
    r = RunSonimage({"encode", (dir / "given.mp3").string(), "--fit", "fill"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Errors.find("invalid --fit 'fill' (stretch|contain|cover)"), std::string::npos) << r.Errors;
    // The refused run had given.mp4 as its output and no --image. Had it gone on, the corner would
    // be white, since given.mp3 holds no picture; blue shows that the earlier video was left
    // alone.
    EXPECT_EQ(PixelAt(dir / "given.mp4", 4, 4), "lo,lo,hi");

    r = RunSonimage({"encode", (dir / "covered.mp3").string(), (dir / "old.mp3").string(),
                     (dir / "plain.mp3").string(), (dir / "webp.mp3").string(), "--size", "3"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find((dir / "plain.mp3").string() + " -> " + (dir / "plain.mp4").string()), std::string::npos)
        << r.Output;
    EXPECT_EQ(PixelAt(dir / "covered.mp4", 4, 4), "hi,lo,lo");
    // Yellow is full red and green without blue.
    EXPECT_EQ(PixelAt(dir / "old.mp4", 4, 4), "hi,hi,lo");
    EXPECT_EQ(PixelAt(dir / "plain.mp4", 4, 4), "hi,hi,hi");
    // The stored pixels are pure red. Green appears when the picture's colour profile is applied,
    // so "hi,lo,lo" here would mean that the profile was ignored.
    EXPECT_EQ(PixelAt(dir / "webp.mp4", 4, 4), "lo,hi,lo");
    EXPECT_EQ(ProbeText(dir / "old.mp4", "format_tags=title"), "Old style\n");
    // The list is complete: the inputs, their videos and nothing else, so a partial or temporary
    // file left by one of the runs shows up here.
    EXPECT_EQ(FileNames(dir.path()),
              (std::set<std::string>{"blue.png", "red.jpg", "yellow.png", "given.mp3", "given.mp4", "covered.mp3",
                                     "covered.mp4", "old.mp3", "old.mp4", "plain.mp3", "plain.mp4", "swapped.webp",
                                     "webp.mp3", "webp.mp4"}));
}

TEST(EncodeCommand, BadInputIsRefusedAndTheOtherFilesStillEncode)
{
    TempDir dir;
    MakeMp3(dir / "a.mp3", 1);
    WriteFileBytes(dir / "broken.jpg", "not a picture");
    // Marks the place where a.mp3 would be encoded to; the text must survive each refused call.
    WriteFileBytes(dir / "a.mp4", "earlier");

    // Bare names such as a.mp3 do not point at the song in dir. Those cases have to fail on their
    // options or on the picture's extension, with the message given. The last case uses full
    // paths, because its picture must be opened to be found unreadable.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } refused[] = {
        {{"encode"}, 2, "usage"},
        {{"encode", "a.mp3", "b.mp3", "--title", "T"}, 2, "--title needs exactly one audio file"},
        {{"encode", "a.mp3", "b.mp3", "--out", "x.mp4"}, 2, "--out needs exactly one audio file"},
        {{"encode", "a.mp3", "--size", "7"}, 2, "invalid --size '7' (0: 1280x720, 1: 854x480, 2: 640x360, 3: 426x240, "
                                             "4: 1920x1080, 5: 1080x1080, 6: 1080x1920)"},
        {{"encode", "a.mp3", "--text-colour", "red"}, 2, "invalid --text-colour 'red' (black|white|auto)"},
        {{"encode", "a.mp3", "--mode", "slow"}, 2, "--mode must be standard, fast or compatible"},
        {{"encode", "a.mp3", "--mode", "fast", "--fast"}, 2, "--fast and --mode cannot be given together"},
        {{"encode", "a.mp3", "--image", "picture.gif"}, 2, "unknown picture extension"},
        {{"encode", (dir / "a.mp3").string(), "--image", (dir / "broken.jpg").string()}, 2, "cannot read the picture"},
    };
    for (const auto& c : refused) {
        const auto r = RunSonimage(c.args);
        EXPECT_EQ(r.ExitCode, c.exitCode) << c.message << ": " << r.Errors;
        EXPECT_NE(r.Errors.find(c.message), std::string::npos) << r.Errors;
        EXPECT_EQ(ReadFileBytes(dir / "a.mp4"), "earlier");
    }

    WriteFileBytes(dir / "text.mp3", "just text\n");
    // The good song comes last, so it is encoded only if the two failures before it do not end the
    // run. The exit code still reports them.
    const auto r = RunSonimage({"encode", (dir / "missing.mp3").string(), (dir / "text.mp3").string(),
                                (dir / "a.mp3").string(), "--size", "3", "--json"});
    EXPECT_EQ(r.ExitCode, 2) << r.Errors;
    EXPECT_NE(r.Errors.find("missing.mp3': no such file"), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find("text.mp3: No duration found"), std::string::npos) << r.Errors;
    EXPECT_NE(r.Output.find("\"result\": \"failed\", \"reason\": \"no such file\""), std::string::npos) << r.Output;
    // A song that fails is listed with the output it would have had, although no such file is
    // made.
    EXPECT_NE(r.Output.find("\"input\": \"" + (dir / "text.mp3").string() + "\", \"output\": \"" +
                            (dir / "text.mp4").string() + "\""),
              std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\"result\": \"finished\""), std::string::npos) << r.Output;
    EXPECT_NE(ReadFileBytes(dir / "a.mp4"), "earlier") << "the good file was encoded";
    // Neither missing.mp4 nor text.mp4 may exist, and no partial file either.
    EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"a.mp3", "a.mp4", "broken.jpg", "text.mp3"}));
}

TEST(EncodeCommand, AGuessedLengthNeitherCutsTheSongNorIsReportedAsItsLength)
{
    // Header-less VBR, loud then quiet: ffmpeg's probe guesses far too short a length.
    TempDir dir;
    const fs::path mp3 = dir / "vbr.mp3";
    // 1.5 s of noise and 4 s of silence make about 5.5 s. -write_xing 0 leaves out the header that
    // would tell a reader the length of a VBR file.
    const auto made = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "anoisesrc=d=1.5:a=0.5:r=44100,aformat=channel_layouts=stereo", "-f", "lavfi", "-i",
                                  "anullsrc=r=44100:cl=stereo,atrim=0:4", "-filter_complex", "[0][1]concat=n=2:v=0:a=1",
                                  "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0", mp3.string()});
    ASSERT_EQ(made.ExitCode, 0) << made.Errors;
    const auto decoded = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", mp3.string(), "-f", "s16le", "-ac",
                                     "1", "-ar", "44100", "-"});
    // The true length comes from decoding everything: mono samples of two bytes, 44100 a second.
    // 5.5 s would be 485100 bytes, or 242550 samples.
    const double song = double(decoded.Output.size() / 2) / 44100.0;
    // Guards the test itself: if the decoder had stopped early, the comparisons below would be
    // made against a wrong length.
    ASSERT_GT(song, 5.4);
    // The loop value is itself the last argument. --fast stands alone, while --size needs its
    // value added after it and leaves the mode at the default.
    for (const char* mode : {"--fast", "--size"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args{"encode", mp3.string(), "--json", mode};
        if (std::string(mode) == "--size")
            args.push_back("3");
        const auto r = RunSonimage(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Errors;
        const size_t at = r.Output.find("\"duration\": ");
        ASSERT_NE(at, std::string::npos) << r.Output;
        // The searched text is 12 characters long, so the number starts right behind it, and atof
        // stops at the first character that is not part of it.
        EXPECT_NEAR(std::atof(r.Output.c_str() + at + 12), song, 0.05) << r.Output;
        const double audio = ProbeSeconds(dir / "vbr.mp4", "a:0");
        const double video = ProbeSeconds(dir / "vbr.mp4", "v:0");
        EXPECT_NEAR(audio, song, 0.05);
        // The picture may outlast the sound but not end before it, apart from a millisecond of
        // rounding.
        EXPECT_GE(video + 0.001, song);
    }
}

TEST(EncodeCommand, MissingFFmpegSaysWhereItLookedAndHowToInstall)
{
    // PATH will hold just the empty directory. env and the executable are named by full path, so
    // they start without a PATH search.
    TempDir dir, emptyBin;
    MakeMp3(dir / "a.mp3", 1);
    for (const char* command : {"encode", "demo"}) {
        std::vector<std::string> args{"/usr/bin/env", "PATH=" + emptyBin.path().string(), SonimageExe().string(),
                                      command};
        if (std::string(command) == "encode")
            args.push_back((dir / "a.mp3").string());
        const auto r = RunProcess(args);
        EXPECT_EQ(r.ExitCode, 1) << command;
        EXPECT_NE(r.Errors.find("ffmpeg was not found"), std::string::npos) << r.Errors;
        // Both places searched must be named: the executable's folder, with links resolved, and
        // the PATH directory. The test needs a build folder that has no ffmpeg in it.
        EXPECT_NE(r.Errors.find((fs::weakly_canonical(SonimageExe()).parent_path() / "ffmpeg").string()), std::string::npos)
            << r.Errors;
        EXPECT_NE(r.Errors.find((emptyBin.path() / "ffmpeg").string()), std::string::npos) << r.Errors;
        EXPECT_NE(r.Errors.find("apt-get install ffmpeg"), std::string::npos) << r.Errors;
    }
    EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"a.mp3"}));
}

TEST(EncodeCommand, AnFFmpegBesideTheExecutableComesBeforePath)
{
    TempDir dir, install;
    MakeMp3(dir / "a.mp3", 1);
    // The command and the window's program it hands the encode to, as installed.
    fs::copy_file(SonimageExe(), install / "sonimage");
    fs::copy_file(SonimageExe().parent_path() / "sonimage-gui", install / "sonimage-gui");
    // A stand-in that leaves a mark and reports no duration.
    WriteFileBytes(install / "ffmpeg", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/used\"\nexit 1\n");
    // A newly written file has no execute permission, and the script could not be started without
    // it.
    fs::permissions(install / "ffmpeg", fs::perms::owner_all);
    const auto r = RunProcess({(install / "sonimage").string(), "encode", (dir / "a.mp3").string(), "--size", "3"});
    // No duration from ffmpeg is what a song it cannot read gives: an unreadable input.
    EXPECT_EQ(r.ExitCode, 2) << r.Errors;
    EXPECT_NE(r.Errors.find("No duration found"), std::string::npos) << r.Errors;
    ASSERT_TRUE(fs::exists(install / "used"));
    // The script overwrites its mark at each start, so this is the last call made: the probe for
    // the duration. An encode tried after the failed probe would have left other arguments.
    EXPECT_EQ(ReadFileBytes(install / "used"), "-i " + (dir / "a.mp3").string() + "\n");
}

// Any ffmpeg still running with an argument inside Folder.
bool FFmpegRunningOn(const fs::path& folder)
{
    for (const ProcessEntry& process : Processes()) {
        // Both texts must be in one command line, so an ffmpeg working for another test in another
        // folder does not count.
        const std::string command = CommandLine(process.Pid);
        if (command.find("ffmpeg") != std::string::npos && command.find(folder.string()) != std::string::npos)
            return true;
    }
    return false;
}

TEST(EncodeCommand, SigtermCancelsCleanly)
{
    TempDir dir;
    // A minute of sound at 1280 × 720 is meant to keep ffmpeg busy until the signal arrives.
    MakeMp3(dir / "long.mp3", 60);
    WriteFileBytes(dir / "long.mp4", "earlier");
    // argv holds pointers into these two strings, so they have to live until the process has been
    // started.
    const std::string exe = SonimageExe().string(), mp3 = (dir / "long.mp3").string();
    const char* argv[] = {exe.c_str(), "encode", mp3.c_str(), "--size", "0", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The error text goes to a file beside the directory, named after it with ".err" added,
    // because the names inside the directory are compared at the end.
    posix_spawn_file_actions_addopen(&actions, 2, (dir.path().parent_path() / (dir.path().filename().string() + ".err")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Wait until ffmpeg writes the partial MP4, then stop the command.
    bool encoding = false;
    // Waits at most 600 × 50 ms, about 30 s, for the partial file; if none appears, the EXPECT
    // below reports it and the test goes on.
    for (int i = 0; i < 600 && !encoding; ++i) {
        for (const auto& name : FileNames(dir.path()))
            encoding |= name.find(".partial-") != std::string::npos;
        if (!encoding)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(encoding);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int status = 0;
    // Once this returns the command has ended, so its error text is complete and the files can be
    // judged.
    waitpid(pid, &status, 0);
    const fs::path errFile = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    const std::string errors = ReadFileBytes(errFile);
    // Removed before the checks that may leave the test, as this file lies outside the TempDir.
    fs::remove(errFile);
    // The command must end by itself. Death by the signal, without any handling, would fail here.
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    // The shell's convention for a signal: 128 + 15 = 143.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << errors;
    EXPECT_NE(errors.find("cancelled; no MP4 written"), std::string::npos) << errors;
    EXPECT_EQ(ReadFileBytes(dir / "long.mp4"), "earlier");
    EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"long.mp3", "long.mp4"}));
    // The encoder is a separate process and could outlive the command that started it.
    EXPECT_FALSE(FFmpegRunningOn(dir.path()));
}

TEST(DemoCommand, MakesAndEncodesASampleAndSaysWhereTheVideoIs)
{
    const auto r = RunSonimage({"demo"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    const std::string marker = "The video: ";
    const size_t at = r.Output.find(marker);
    ASSERT_NE(at, std::string::npos) << r.Output;
    // The path is the rest of the line after the marker, without the newline.
    const fs::path mp4 = r.Output.substr(at + marker.size(), r.Output.find('\n', at) - at - marker.size());
    ASSERT_TRUE(fs::exists(mp4)) << mp4;
    EXPECT_EQ(ProbeText(mp4, "format_tags=title,artist,comment"), "Demo Song\nSONIMAGE\nMade with sonimage demo\n");
    EXPECT_NEAR(ProbeSeconds(mp4), 10.0, 0.2);
    // The demo chooses the folder, not this test, so it has to be cleared away here. The whole
    // parent folder goes, which relies on the demo having one for itself.
    fs::remove_all(mp4.parent_path());
}

} // namespace
