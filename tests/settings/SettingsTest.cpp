/*
 * Checks how the settings record is read from and written to an INI file: which stored values are
 * accepted, what replaces the others, and what a save keeps, rewrites or refuses. Each test starts
 * with an environment variable naming a file in a temporary folder, lays down exact bytes or saves
 * a record, and compares what comes back. The variable belongs to the whole process, so a test
 * that moves the file sets it again, and one that wants the path beside the executable unsets it.
 * A save that cannot be done has to throw ESetupWriteError.
 */
#include "settings/Settings.h"

#include "base/ExecutablePath.h"
#include "base/TextCodecs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace sonimage;
using namespace sonimage::workflow;
using namespace sonimage::test;

namespace {


class Settings : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so ini already holds its path. The last argument
    // replaces a value the variable may have had.
    void SetUp() override { setenv("SONIMAGE_SETTINGS_FILE", ini.c_str(), 1); }
    void TearDown() override { unsetenv("SONIMAGE_SETTINGS_FILE"); }

    TSetup Load()
    {
        TSetup setup;
        LoadSetup(setup);
        return setup;
    }

    // dir has to stay declared before ini: members are initialised in the order of declaration,
    // and ini is made from dir.
    TempDir dir;
    std::filesystem::path ini = dir / "sonimage.ini";
};

TEST_F(Settings, StoredSizeIsBroughtIntoRange)
{
    // A number outside 0 to 6 becomes 0 and is not moved to the nearest limit, so "7" gives 0 and
    // not 6. Blanks around a number are accepted, but "2x" is refused as a whole, and 99999999999
    // does not fit into 32 bits.
    const struct {
        const char* stored;
        int32_t expected;
    } cases[] = {
        {"7", 0}, {"4", 4}, {"6", 6}, {"-1", 0}, {"3", 3}, {"2", 2}, {"0", 0}, {" 1 ", 1},
        {"abc", 0}, {"2x", 0}, {"", 0}, {"99999999999", 0},
    };
    for (const auto& c : cases) {
        WriteFileBytes(ini, std::string("[System]\nScreenSize=") + c.stored + "\nFontName=DejaVu Sans\n");
        EXPECT_EQ(Load().Size, c.expected) << "stored '" << c.stored << "'";
    }
}

TEST_F(Settings, StoredFontIsKeptOnlyWhenInstalled)
{
    const std::u16string defaultName = kDefaultFontName;
    const struct {
        const char* line;
        std::u16string expected;
    } cases[] = {
        {"FontName=", defaultName},
        {"FontName=No Such Face 4711", defaultName},
        {"FontName=dejavu SANS", u"dejavu SANS"}, // the lookup ignores case; the name stays as stored
        {"FontName=DejaVu Sans", u"DejaVu Sans"},
        {"FontName=default", u"default"},
        {"FontName=IPAGothic", u"IPAGothic"},
        {"", defaultName},
    };
    for (const auto& c : cases) {
        WriteFileBytes(ini, std::string("[System]\nScreenSize=1\n") + c.line + "\n");
        const TSetup setup = Load();
        EXPECT_EQ(setup.FontName, c.expected) << c.line;
        // A refused font must not take the valid size next to it back to its default.
        EXPECT_EQ(setup.Size, 1) << c.line;
    }
}

TEST_F(Settings, NoFileOrOtherSectionGivesTheDefaults)
{
    // The record starts with other values, so the defaults seen below must have been put there by
    // LoadSetup. No file exists yet at this point.
    TSetup setup{3, u"DejaVu Sans"};
    LoadSetup(setup);
    EXPECT_EQ(setup.Size, 0);
    EXPECT_EQ(setup.FontName, kDefaultFontName);

    WriteFileBytes(ini, "[Other]\nScreenSize=2\nFontName=DejaVu Sans\n");
    setup = Load();
    EXPECT_EQ(setup.Size, 0);
    EXPECT_EQ(setup.FontName, kDefaultFontName);
}

TEST_F(Settings, SavedChoicesComeBackAndOtherEntriesStay)
{
    // Section and key are in lower case and the lines end in CRLF. The save has to find them
    // regardless of case, rewrite the size in its place, append the missing keys to the section
    // and keep the line ends.
    WriteFileBytes(ini, "; kept\r\n[Window]\r\nLeft=10\r\n\r\n[system]\r\nscreensize=0\r\nExtra=1\r\n");
    TSetup setup = Load();
    setup.Size = 2;
    setup.FontName = u"DejaVu Serif";
    EXPECT_EQ(setup.EncodeMode, 0);
    setup.EncodeMode = 2;
    SaveSetup(setup);
    EXPECT_EQ(setup.Size, 2); // saving leaves the record alone
    EXPECT_EQ(ReadFileBytes(ini), "; kept\r\n[Window]\r\nLeft=10\r\n\r\n[system]\r\nScreenSize=2\r\nExtra=1\r\n"
                                  "FontName=DejaVu Serif\r\nFastEncode=0\r\nFitMode=0\r\nTextColour=0\r\nEncodeMode=2\r\n");
    const TSetup loaded = Load();
    EXPECT_EQ(loaded.Size, 2);
    EXPECT_EQ(loaded.FontName, u"DejaVu Serif");
    EXPECT_EQ(loaded.EncodeMode, 2);

    // Every fit mode, text colour and new size comes back as saved.
    for (const auto& [size, fit, colour] : {std::tuple{4, fitContain, tcWhite}, {5, fitCover, tcAuto},
                                            {6, fitStretch, tcBlack}}) {
        // Each round changes a freshly loaded record, so the font saved earlier has to survive all
        // three saves.
        TSetup chosen = Load();
        chosen.Size = size;
        chosen.FitMode = fit;
        chosen.TextColour = colour;
        SaveSetup(chosen);
        const TSetup back = Load();
        EXPECT_EQ(back.Size, size);
        EXPECT_EQ(back.FitMode, fit);
        EXPECT_EQ(back.TextColour, colour);
        EXPECT_EQ(back.FontName, u"DejaVu Serif");
    }

    // Only the listed values mean something; anything else is the default.
    for (const char* stored : {"3", "-1", "yes", ""}) {
        // No EncodeMode line is written, so the mode has to come from FastEncode.
        WriteFileBytes(ini, std::string("[System]\nFastEncode=") + stored + "\nFitMode=" + stored +
                                "\nTextColour=" + stored + "\n");
        const TSetup setup = Load();
        EXPECT_EQ(setup.EncodeMode, 0) << stored;
        EXPECT_EQ(setup.FitMode, fitStretch) << stored;
        EXPECT_EQ(setup.TextColour, tcBlack) << stored;
    }
    WriteFileBytes(ini, "[System]\nFastEncode=2\n");
    EXPECT_EQ(Load().EncodeMode, 0);

    // EncodeMode decides; a file of an older version names only FastEncode, where 1 alone
    // means the fast mode; anything else is the standard mode.
    const struct {
        const char* Lines;
        int32_t Mode;
    } stored[] = {
        {"FastEncode=1\n", 1},           {"FastEncode=2\n", 0},          {"FastEncode=yes\n", 0},
        {"EncodeMode=1\n", 1},           {"EncodeMode=2\n", 2},          {"EncodeMode=3\n", 0},
        {"EncodeMode=-1\n", 0},          {"EncodeMode=\n", 0},           {"FastEncode=1\nEncodeMode=2\n", 2},
        {"FastEncode=1\nEncodeMode=0\n", 0},
    };
    // The presence of EncodeMode counts, not its being nonzero: FastEncode=1 with EncodeMode=0
    // gives 0.
    for (const auto& entry : stored) {
        WriteFileBytes(ini, std::string("[System]\n") + entry.Lines);
        EXPECT_EQ(Load().EncodeMode, entry.Mode) << entry.Lines;
    }

    // A new file holds just the section, with the default face in UTF-8.
    std::filesystem::remove(ini);
    TSetup fresh;
    DefaultSetup(fresh);
    SaveSetup(fresh);
    // A new file gets plain line feeds, whereas the edited file above kept its CRLF.
    EXPECT_EQ(ReadFileBytes(ini), "[System]\nScreenSize=0\nFontName=\xEF\xBC\xAD\xEF\xBC\xB3 "
                                  "\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\nFastEncode=0\nFitMode=0\n"
                                  "TextColour=0\nEncodeMode=0\n");
    EXPECT_EQ(Load().FontName, kDefaultFontName);
}

// A save of the settings as they stand leaves the file alone; a change replaces it.
TEST_F(Settings, UnchangedSettingsAreNotWrittenAgain)
{
    TSetup setup{2, u"DejaVu Sans"};
    SaveSetup(setup);
    // A new file moved over the old one brings its own inode number, which makes a replacement
    // visible even when the bytes are the same.
    const auto inode = [&] {
        struct stat st = {};
        EXPECT_EQ(::stat(ini.c_str(), &st), 0);
        return st.st_ino;
    };
    const auto first = inode();
    SaveSetup(setup);
    EXPECT_EQ(inode(), first);
    setup.Size = 3;
    SaveSetup(setup);
    EXPECT_NE(inode(), first);
    EXPECT_EQ(Load().Size, 3);
}

TEST_F(Settings, SaveCreatesTheFolder)
{
    ini = dir / "config" / "sonimage" / "sonimage.ini";
    // SetUp has already handed over the old path, so changing ini alone would not redirect the
    // save.
    setenv("SONIMAGE_SETTINGS_FILE", ini.c_str(), 1);
    TSetup setup{1, u"DejaVu Sans"};
    SaveSetup(setup);
    EXPECT_EQ(Load().Size, 1);
}

TEST_F(Settings, FailedWriteThrowsAndKeepsTheOldFile)
{
    const std::string old = "[System]\nScreenSize=3\nFontName=DejaVu Sans\n";
    WriteFileBytes(ini, old);
    TSetup setup{1, std::u16string(200, u'x')};

    // A disk that takes only a few bytes (the file size limit works for root as well).
    struct sigaction ignore = {}, previous = {};
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that SaveSetup can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // Just the soft limit is lowered; with the hard limit untouched, any user may raise it again
    // afterwards.
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    bool threw = false;
    try {
        SaveSetup(setup);
    } catch (const ESetupWriteError& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find(ini.string()), std::string::npos) << e.what();
    }
    // The limit applies to every file this process writes, so it is lifted before the checks and
    // the files that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadFileBytes(ini), old);
    EXPECT_EQ(FileNames(dir.path()), std::set<std::string>{"sonimage.ini"}); // no temporary file left behind

    // A folder that cannot be made: a file stands where it should be.
    WriteFileBytes(dir / "plain-file", "x");
    setenv("SONIMAGE_SETTINGS_FILE", (dir / "plain-file" / "sonimage.ini").c_str(), 1);
    EXPECT_THROW(SaveSetup(setup), ESetupWriteError);

    // A folder without write access (root writes anywhere, so only for other users).
    if (geteuid() != 0) {
        setenv("SONIMAGE_SETTINGS_FILE", ini.c_str(), 1);
        // Reading and entering the folder stay possible, but no file can be created in it or
        // renamed.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_THROW(SaveSetup(setup), ESetupWriteError);
        // Write access comes back before the test ends, as files in a folder without it cannot be
        // deleted.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(ReadFileBytes(ini), old);
    }
}

// A folder where the file should be: reading gives the defaults, a save says it cannot write.
TEST_F(Settings, FolderInPlaceOfTheFileReadsAsDefaults)
{
    std::filesystem::create_directory(ini);
    TSetup setup{3, u"DejaVu Sans", 1};
    LoadSetup(setup);
    EXPECT_EQ(setup.Size, 0);
    EXPECT_EQ(setup.FontName, kDefaultFontName);
    EXPECT_EQ(setup.EncodeMode, 0);
    try {
        SaveSetup(setup);
        ADD_FAILURE() << "a folder was taken for the settings file";
    } catch (const ESetupWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(ini.string()), std::string::npos) << e.what();
    }
    // The folder must be neither replaced nor left with a temporary file inside.
    EXPECT_TRUE(std::filesystem::is_directory(ini));
    EXPECT_TRUE(std::filesystem::is_empty(ini));

    // The same beside the executable, where the path is found rather than named.
    unsetenv("SONIMAGE_SETTINGS_FILE");
    std::filesystem::path beside = base::ExecutableFilePath();
    beside.replace_extension(".ini");
    // The folder is made next to the running test program, so the test stops here if the name is
    // taken and does not later remove something it did not create.
    ASSERT_FALSE(std::filesystem::exists(beside));
    std::filesystem::create_directory(beside);
    TSetup besideSetup{2, u"DejaVu Sans", 1};
    LoadSetup(besideSetup);
    std::filesystem::remove(beside);
    EXPECT_EQ(besideSetup.Size, 0);
    EXPECT_EQ(besideSetup.FontName, kDefaultFontName);
}

TEST_F(Settings, FileLiesBesideTheExecutableWhenItsFolderIsWritable)
{
    unsetenv("SONIMAGE_SETTINGS_FILE");
    std::filesystem::path expected = base::ExecutableFilePath();
    ASSERT_FALSE(expected.empty());
    // An executable without an extension gets one added: "tests" becomes "tests.ini".
    expected.replace_extension(".ini");
    EXPECT_EQ(SetupFilePath(), expected);
}

} // namespace
