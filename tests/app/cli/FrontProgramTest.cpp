// The sonimage command runs its text-only subcommands without loading Qt, and hands the
// window and every other subcommand to the window's program beside it, which looks for its
// settings beside the command (ffmpeg beside it: EncodeCommandTest).
#include "imaging/QVBitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sonimage::app {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

class FrontProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeMp3(song);
        imaging::TQVBitmap ground;
        ground.SetSize(64, 48);
        std::fill_n(reinterpret_cast<uint32_t*>(ground.Bits()), 64 * 48, 0xFF408020u);
        ground.SaveToFile(picture);
    }

    // The libraries a run of the command loaded, as the dynamic loader reports them.
    static ProcessResult RunWithLoaderLog(const fs::path& Program, const std::vector<std::string>& Args)
    {
        std::vector<std::string> argv{"env", "-u", "SONIMAGE_SETTINGS_FILE", "LD_DEBUG=libs", Program.string()};
        argv.insert(argv.end(), Args.begin(), Args.end());
        return RunProcess(argv);
    }

    // The command and the window's program, copied into a folder of their own as an
    // installation lays them out.
    fs::path Install(const std::string& Name, bool WithWindowProgram)
    {
        const fs::path bin = dir / Name;
        fs::create_directories(bin);
        fs::copy_file(SonimageExe(), bin / "sonimage");
        if (WithWindowProgram)
            fs::copy_file(SonimageExe().parent_path() / "sonimage-gui", bin / "sonimage-gui");
        return bin / "sonimage";
    }

    TempDir dir;
    fs::path song = dir / "song.mp3";
    fs::path picture = dir / "picture.png";
};

TEST_F(FrontProgram, TextOnlySubcommandsLoadNoQt)
{
    const fs::path mp4 = dir / "clip.m4a";
    ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", song.string(), "-c:a", "aac", mp4.string()})
                  .ExitCode,
              0);
    const fs::path flac = dir / "clip.flac";
    ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", song.string(), "-metadata", "TITLE=Flac title",
                          flac.string()})
                  .ExitCode,
              0);
    const std::vector<std::vector<std::string>> runs = {
        {"tags", song.string()},
        {"tags", flac.string()},
        {"tags", mp4.string(), "--json"},
        {"set-mp4-tags", mp4.string(), "--title", "T"},
        {"resize", picture.string(), (dir / "small.png").string(), "16", "0"},
        {"--version"},
        {"--help"},
        {"encode", "--help"},
    };
    for (const auto& args : runs) {
        const auto r = RunWithLoaderLog(SonimageExe(), args);
        ASSERT_EQ(r.ExitCode, 0) << args[0] << ": " << r.Errors;
        ASSERT_NE(r.Errors.find("calling init"), std::string::npos) << "the loader reported nothing";
        EXPECT_EQ(r.Errors.find("libQt6"), std::string::npos) << args[0];
        EXPECT_EQ(r.Errors.find("libdbus"), std::string::npos) << args[0];
        // TagLib and the shared C++ runtime it needs are loaded only for the Xiph formats,
        // by the program the command hands them to.
        const bool xiph = args.size() > 1 && args[1] == flac.string();
        EXPECT_EQ(r.Errors.find("libtag") != std::string::npos, xiph) << args[0] << " " << args.back();
#if !defined(__SANITIZE_ADDRESS__) // sanitizer builds keep the shared runtime everywhere
        EXPECT_EQ(r.Errors.find("libstdc++") != std::string::npos, xiph) << args[0] << " " << args.back();
#endif
        if (xiph) {
            EXPECT_NE(r.Output.find("Flac title"), std::string::npos) << r.Output;
        }
    }
    // The same log shows Qt where a subcommand needs it: the check above can see it.
    const auto composed = RunWithLoaderLog(SonimageExe(), {"title-image", picture.string(), (dir / "t.png").string()});
    ASSERT_EQ(composed.ExitCode, 0) << composed.Errors;
    EXPECT_NE(composed.Errors.find("libQt6Gui"), std::string::npos);
}

TEST_F(FrontProgram, TheWindowProgramReadsTheSettingsBesideTheCommand)
{
    const fs::path sonimage = Install("bin", true);
    WriteFileBytes(sonimage.parent_path() / "sonimage.ini", "[System]\nScreenSize=3\n");
    const fs::path out = dir / "title.png";
    const auto composed = RunProcess({"env", "-u", "SONIMAGE_SETTINGS_FILE", sonimage.string(), "title-image",
                                      picture.string(), out.string(), "--title", "T"});
    ASSERT_EQ(composed.ExitCode, 0) << composed.Errors;
    imaging::TQVBitmap title;
    title.LoadFromFile(out);
    EXPECT_EQ(title.Width(), 426); // size 3 from sonimage.ini, not a sonimage-gui.ini
    EXPECT_EQ(title.Height(), 240);
}

TEST_F(FrontProgram, AMissingWindowProgramIsAClearMessage)
{
    const fs::path sonimage = Install("alone", false);
    const auto tags = RunProcess({sonimage.string(), "tags", song.string()});
    EXPECT_EQ(tags.ExitCode, 0) << tags.Errors;
    const auto composed = RunProcess({sonimage.string(), "title-image", picture.string(), (dir / "t.png").string()});
    EXPECT_EQ(composed.ExitCode, 1);
    EXPECT_NE(composed.Errors.find("cannot start the window's program"), std::string::npos) << composed.Errors;
    EXPECT_NE(composed.Errors.find((sonimage.parent_path() / "sonimage-gui").string()), std::string::npos);
}

} // namespace
} // namespace sonimage::app
