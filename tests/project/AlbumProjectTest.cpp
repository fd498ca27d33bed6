// The album's default texts and file name: a name that a USB stick (FAT, exFAT) and Windows take.
#include "project/AlbumProject.h"

#include "base/TextCodecs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

TEST(AlbumProjectNames, TheDefaultNameIsPortable)
{
    const struct {
        std::u16string_view Title;
        std::u16string_view Name;
    } cases[] = {
        {u"Album \"Test\" #1", u"Album _Test_ #1"},
        {u"a*b:c<d>e?f\\g|h/i", u"a_b_c_d_e_f_g_h_i"},
        {u"Tab\there\x7F", u"Tab_here_"},
        {u"  Dots and spaces. . ", u"Dots and spaces"},
        {u"Caf\u00E9 \u97F3\u697D \U0001F3B5", u"Caf\u00E9 \u97F3\u697D \U0001F3B5"},
        {u"con", u"con_"},
        {u"NUL.live", u"NUL.live_"},
        {u"Com7 ", u"Com7_"},
        {u"LPT0", u"LPT0"},
        {u"Console", u"Console"},
        {u"..", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortableFileName(c.Title), c.Name) << base::EncodeUtf8(c.Title);

    // A long title is cut to fit a name's 255 bytes with ".mp4", never inside a character.
    EXPECT_EQ(PortableFileName(std::u16string(79, u'\u97F3') + u"\U0001F3B5"), std::u16string(79, u'\u97F3'));
    EXPECT_EQ(PortableFileName(std::u16string(300, u'x')).size(), 240u);
}

TEST(AlbumProjectNames, AFolderNameIsMadePortableTooWhenTheTitleGivesNone)
{
    TempDir dir;
    const fs::path folder = dir / "Live: 1999?";
    fs::create_directory(folder);
    TSetup setup;
    AlbumProject project(setup);
    project.SetTracks({folder / "01.mp3"});
    EXPECT_EQ(project.DefaultTitle(), u"Live: 1999?");
    EXPECT_EQ(project.DefaultMp4FileName(u" ... "), folder / "Live_ 1999_.mp4");
    EXPECT_EQ(project.DefaultMp4FileName(u"Album \"Test\" #1"), folder / "Album _Test_ #1.mp4");
}

TEST(AlbumProjectDefaults, TheFileNameComesFromTheTitleOrTheFolder)
{
    TempDir dir;
    const fs::path folder = dir / "Best of";
    fs::create_directory(folder);
    TSetup setup;
    AlbumProject project(setup);
    // Tracks without tags (here: not even there) give the folder's name and their file names.
    project.SetTracks({folder / "01 first.mp3", folder / "02.mp3"});
    EXPECT_EQ(project.DefaultTitle(), u"Best of");
    EXPECT_EQ(project.DefaultArtist(), u"");
    EXPECT_EQ(AlbumProject::ChapterTitle(project.Tracks()[0]), u"01 first");
    // A title is a name, never a path.
    EXPECT_EQ(project.DefaultMp4FileName(u"AC/DC: Live"), folder / "AC_DC_ Live.mp4");
    EXPECT_EQ(project.DefaultMp4FileName(u"Back\\slash"), folder / "Back_slash.mp4");
    EXPECT_EQ(project.DefaultMp4FileName(u"Two\nlines"), folder / "Two_lines.mp4");
    EXPECT_EQ(project.DefaultMp4FileName(u".."), folder / "Best of.mp4");
    EXPECT_EQ(project.DefaultMp4FileName(u""), folder / "Best of.mp4");
}

} // namespace
} // namespace sonimage::workflow
