// sonimage title-image as a user runs it: real files, an MP3 tagged by mutagen, the saved
// settings as defaults.
#include "imaging/QVBitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace sonimage;
using namespace sonimage::test;

namespace {

class TitleImageCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        imaging::TQVBitmap ground;
        ground.SetSize(400, 300);
        std::fill_n(reinterpret_cast<uint32_t*>(ground.Bits()), 400 * 300, 0xFFC0D0E0u);
        ground.SaveToFile(picture);
        WriteFileBytes(ini, settings);
        setenv("SONIMAGE_SETTINGS_FILE", ini.c_str(), 1);
    }
    void TearDown() override { unsetenv("SONIMAGE_SETTINGS_FILE"); }

    ProcessResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "title-image");
        return RunSonimage(args);
    }

    static imaging::TQVBitmap Load(const std::filesystem::path& file)
    {
        imaging::TQVBitmap b;
        b.LoadFromFile(file);
        return b;
    }

    bool NoPartialFiles() const
    {
        const auto names = FileNames(folder);
        return std::none_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.find(".partial") != std::string::npos; });
    }

    TempDir dir;
    std::filesystem::path folder = dir / "my 'songs' \xE6\x9B\xB2";
    std::filesystem::path picture = folder / "ground.png";
    std::filesystem::path ini = dir / "sonimage.ini";
    std::string settings = "[System]\nScreenSize=2\nFontName=DejaVu Sans\n";
};

TEST_F(TitleImageCommand, TextsComeFromTheMp3AndOptionsOverrideThem)
{
    const auto mp3 = folder / "song.mp3";
    MakeMp3(mp3);
    // A full-width title as Japanese taggers write it; the window would show it in ASCII.
    const auto tagged = RunProcess({"/usr/bin/python3", "-c",
                                    "import sys, mutagen.id3 as I\n"
                                    "t = I.ID3()\n"
                                    "t.add(I.TIT2(encoding=3, text=sys.argv[2]))\n"
                                    "t.add(I.TPE1(encoding=3, text='The Band'))\n"
                                    "t.add(I.COMM(encoding=3, lang='eng', desc='', text='recorded live'))\n"
                                    "t.save(sys.argv[1])\n",
                                    mp3.string(), "\xEF\xBC\x88Live\xEF\xBC\x89\xE3\x80\x80\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94"});
    ASSERT_EQ(tagged.ExitCode, 0) << tagged.Errors;

    const auto fromMp3 = folder / "from mp3.png", typed = folder / "typed.png", plain = folder / "plain.png";
    auto r = Run({picture.string(), fromMp3.string(), "--mp3", mp3.string(), "--artist", "Someone Else"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    r = Run({picture.string(), typed.string(), "--title", "(Live) 2024", "--artist", "Someone Else", "--comment",
             "recorded live"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    r = Run({picture.string(), plain.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;

    // The saved size (640x360) and font are the defaults, and they are not saved back.
    const auto composed = Load(fromMp3);
    EXPECT_EQ(composed.Width(), 640);
    EXPECT_EQ(composed.Height(), 360);
    EXPECT_EQ(ReadFileBytes(ini), settings);
    EXPECT_EQ(ReadFileBytes(fromMp3), ReadFileBytes(typed));
    EXPECT_NE(ReadFileBytes(fromMp3), ReadFileBytes(plain));

    // Options choose another size and face for this run; JPEG by the extension.
    const auto small = folder / "small.JPG";
    r = Run({picture.string(), small.string(), "--size", "3", "--font", "IPAGothic", "--title", "x"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    const auto jpeg = Load(small);
    EXPECT_EQ(jpeg.Width(), 426);
    EXPECT_EQ(jpeg.Height(), 240);
    EXPECT_EQ(ReadFileBytes(small).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(ReadFileBytes(ini), settings);
    EXPECT_TRUE(NoPartialFiles());
}

TEST_F(TitleImageCommand, BadInputIsRefusedAndAnEarlierOutputKept)
{
    const auto out = folder / "out.png";
    WriteFileBytes(out, "earlier");
    WriteFileBytes(folder / "broken.png", "not a png at all");
    const struct {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{(folder / "missing.png").string(), out.string()}, 2},
        {{(folder / "broken.png").string(), out.string()}, 2},
        {{picture.string(), out.string(), "--size", "7"}, 2},
        {{picture.string(), out.string(), "--fit", "fill"}, 2},
        {{picture.string(), out.string(), "--text-colour", "red"}, 2},
        {{picture.string(), out.string(), "--size", "-1"}, 2},
        {{picture.string(), (folder / "out.gif").string()}, 2},
        {{picture.string(), (folder / "out.webp").string()}, 2},
        {{picture.string(), out.string(), "--mp3", (folder / "missing.mp3").string()}, 2},
        {{picture.string()}, 2},
        {{picture.string(), out.string(), "--colour", "red"}, 2},
        {{picture.string(), (folder / "no such folder" / "out.png").string()}, 1},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.ExitCode, c.exit) << c.args.back() << ": " << r.Errors;
        EXPECT_NE(r.Errors.find("sonimage title-image"), std::string::npos) << r.Errors;
        EXPECT_EQ(ReadFileBytes(out), "earlier");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out.gif"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.webp"));
    EXPECT_TRUE(NoPartialFiles());

    // A face that is not installed is drawn all the same, with a note.
    const auto r = Run({picture.string(), out.string(), "--font", "No Such Face", "--title", "x"});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Errors.find("not installed"), std::string::npos) << r.Errors;
    EXPECT_EQ(Load(out).Width(), 640);
}

// The new sizes, fit modes and text colours from the options; the saved settings as defaults.
TEST_F(TitleImageCommand, SizeFitAndTextColourOptions)
{
    // ground.png is 400x300 of one light colour: contained in 1080x1920 it is 1080x810 in the
    // middle, over the darker blurred fill.
    const auto out = folder / "tall.png";
    auto r = Run({picture.string(), out.string(), "--size", "6", "--fit", "contain", "--text-colour", "white",
                  "--title", "TITLE"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    imaging::TQVBitmap tall = Load(out);
    ASSERT_EQ(tall.Width(), 1080);
    ASSERT_EQ(tall.Height(), 1920);
    const auto red = [](const imaging::TQVBitmap& b, int x, int y) { return int(b.ScanLine(y)[4 * x + 2]); };
    EXPECT_EQ(red(tall, 4, 600), 0xC0);  // the picture itself (0xFFC0D0E0: red C0)
    EXPECT_LT(red(tall, 4, 100), 0xA0);  // the fill above it, darkened
    int white = 0;
    for (int y = 480; y < 1440; ++y)
        for (int x = 0; x < 1080; ++x)
            white += tall.ScanLine(y)[4 * x] == 0xFF && tall.ScanLine(y)[4 * x + 1] == 0xFF && red(tall, x, y) == 0xFF;
    EXPECT_GT(white, 1000);

    // From the settings: cover at 1080x1080.
    WriteFileBytes(ini, "[System]\nScreenSize=5\nFontName=DejaVu Sans\nFitMode=2\nTextColour=2\n");
    r = Run({picture.string(), out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    const imaging::TQVBitmap square = Load(out);
    EXPECT_EQ(square.Width(), 1080);
    EXPECT_EQ(square.Height(), 1080);
    EXPECT_EQ(red(square, 2, 2), 0xC0); // covered: the picture reaches the corners

    for (const char* bad : {"sideways", "Cover"}) {
        r = Run({picture.string(), out.string(), "--fit", bad});
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_NE(r.Errors.find("stretch|contain|cover"), std::string::npos) << r.Errors;
    }
}

TEST_F(TitleImageCommand, OutputNamedByItsExtensionAlone)
{
    const auto out = folder / "out dir" / ".png";
    std::filesystem::create_directory(out.parent_path());
    auto r = Run({picture.string(), out.string(), "--title", "T"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(Load(out).Width(), 640);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.parent_path()), {}), 1);

    r = Run({picture.string(), (folder / "no dir" / ".png").string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Errors.find("the folder does not exist"), std::string::npos) << r.Errors;
    EXPECT_EQ(r.Errors.find("filesystem error"), std::string::npos) << r.Errors;
}

} // namespace

// A session without a runtime folder (a root shell, cron) gets clean output: the folder Qt
// would fall back to is made private to the user instead of a warning on every run.
TEST_F(TitleImageCommand, NoRuntimeFolderWarningWithoutASession)
{
    const auto run = RunProcess({"env", "-u", "XDG_RUNTIME_DIR", "TMPDIR=" + dir.path().string(), SonimageExe().string(),
                                 "title-image", picture.string(), (folder / "t.png").string(), "--title", "T"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors.find("XDG_RUNTIME_DIR"), std::string::npos) << run.Errors;
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("runtime-", 0) == 0) {
            found = true;
            EXPECT_EQ(e.status().permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
        }
    EXPECT_TRUE(found);
}
