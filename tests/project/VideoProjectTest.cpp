/*
 * Drives VideoProject with real files in a temporary directory and checks what it holds after each
 * step. Small pictures of one plain colour and short MP3 and FLAC files are made first, partly by
 * outside tools (python3 with mutagen, mid3v2, metaflac, ffmpeg). The tests then hand these to the
 * project one after another, so state left over from an earlier file would show. Which picture won
 * is read from a single red value, and the song's tags are followed from SetAudioFile through to
 * JobInput.
 */
#include "project/VideoProject.h"

#include "imaging/QVBitmap.h"
#include "settings/MediaTypes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {
using namespace sonimage::test;
namespace fs = std::filesystem;

// An MP3 whose ID3v2 tag carries Cover as its front cover (mutagen writes it).
void MakeCoveredMp3(const fs::path& Mp3, const fs::path& Cover)
{
    MakeMp3(Mp3, 0.5);
    // With -c, sys.argv[0] is "-c" itself, so the MP3 is argv[1] and the cover argv[2]. Passing
    // the paths as arguments keeps quotes or blanks in them out of the script's text.
    const ProcessResult r = RunProcess(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from mutagen.id3 import ID3, APIC, TIT2\n"
         "t = ID3()\n"
         "t.add(TIT2(encoding=3, text='Covered'))\n"
         "t.add(APIC(encoding=3, mime='image/png', type=3, desc='', data=open(sys.argv[2], 'rb').read()))\n"
         "t.save(sys.argv[1], v2_version=3)\n",
         Mp3.string(), Cover.string()});
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

void WritePicture(const fs::path& File, uint8_t Red)
{
    imaging::TQVBitmap picture;
    picture.SetSize(32, 18);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x) {
            // Four bytes a pixel, in the order blue, green, red, alpha. Only red varies between
            // pictures, so it alone tells them apart.
            uint8_t* p = picture.ScanLine(y) + 4 * x;
            p[0] = 10, p[1] = 20, p[2] = Red, p[3] = 255;
        }
    picture.SaveToFile(File);
}

// The red byte of the third pixel in the middle row: offset 4 * 2 + 2 = 10. The picture must be at
// least three pixels wide.
int RedOf(const imaging::TQVBitmap& Picture) { return Picture.ScanLine(Picture.Height() / 2)[4 * 2 + 2]; }

TEST(VideoProject, ThePictureIsTheGivenOneElseTheAudiosCoverElseWhite)
{
    TempDir dir;
    WritePicture(dir / "cover.png", 200);
    WritePicture(dir / "given.bmp", 60);
    MakeCoveredMp3(dir / "covered.mp3", dir / "cover.png");
    MakeMp3(dir / "plain.mp3", 0.5);

    TSetup settings;
    settings.Size = 3;
    VideoProject project(settings);
    EXPECT_EQ(RedOf(project.FittedPicture()), 255) << "white before anything is chosen";

    const auto tags = project.SetAudioFile(dir / "covered.mp3");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->Title, u"Covered");
    EXPECT_EQ(project.SourcePicture().Width(), 32);
    EXPECT_EQ(project.FittedPicture().Width(), 426);
    EXPECT_EQ(RedOf(project.FittedPicture()), 200);

    // A second audio file without a cover takes its picture away again.
    ASSERT_TRUE(project.SetAudioFile(dir / "plain.mp3"));
    EXPECT_EQ(RedOf(project.FittedPicture()), 255);

    // A given picture wins over every cover, until it is taken back.
    EXPECT_EQ(project.TakeFile(dir / "given.bmp"), MediaKind::Picture);
    // The cover of this file is kept although the given picture hides it: once the empty path
    // takes that picture back, red goes from 60 to 200 without the audio being set again.
    EXPECT_EQ(project.TakeFile(dir / "covered.mp3"), MediaKind::Audio);
    EXPECT_EQ(RedOf(project.FittedPicture()), 60);
    project.SetPictureFile({});
    EXPECT_EQ(RedOf(project.FittedPicture()), 200);

    // A missing audio file or an unreadable picture changes nothing.
    EXPECT_FALSE(project.SetAudioFile(dir / "missing.mp3"));
    WriteFileBytes(dir / "broken.png", "not a png");
    // The two failures are reported differently: SetAudioFile returns an empty result,
    // SetPictureFile throws. Either way the earlier cover, red 200, has to stay.
    EXPECT_THROW(project.SetPictureFile(dir / "broken.png"), std::exception);
    EXPECT_EQ(RedOf(project.FittedPicture()), 200);
    EXPECT_EQ(project.TakeFile(dir / "notes.txt"), MediaKind::None);

    // A new size fits the same picture again.
    project.SetVideoSize(2);
    // The project writes the size through to the caller's settings instead of keeping a copy of
    // its own.
    EXPECT_EQ(settings.Size, 2);
    EXPECT_EQ(project.FittedPicture().Width(), 640);
    EXPECT_EQ(RedOf(project.FittedPicture()), 200);
}

void RunTool(const std::vector<std::string>& Argv)
{
    const ProcessResult r = RunProcess(Argv);
    ASSERT_EQ(r.ExitCode, 0) << Argv[0] << ": " << r.Errors;
}

// The job writes what the song says of its album in every mode, so the project hands it on;
// and an untitled song's MP4 is named after its file, in the window as on the command line.
TEST(VideoProject, TheSongsAlbumTagsReachTheJobAndAnUntitledSongTakesItsFileName)
{
    TempDir dir;
    MakeMp3(dir / "tagged.mp3", 0.5);
    RunTool({"mid3v2", "-t", "Song", "-A", "Live at Home", "--TPE2", "Various", "--", (dir / "tagged.mp3").string()});
    RunFfmpeg({"-f", "lavfi", "-i", "sine=d=0.5", (dir / "tagged.flac").string()});
    // The literal is split after \x88 because a hex escape takes every hex digit that follows, and
    // the F of "Full" is one. The fullwidth parentheses are expected back as plain ones.
    RunTool({"metaflac", "--set-tag=TITLE=Flac song", "--set-tag=ALBUM=\xef\xbc\x88" "Full\xef\xbc\x89 Width",
         "--set-tag=ALBUMARTIST=The Band", (dir / "tagged.flac").string()});
    // Only an album: the title is still missing.
    MakeMp3(dir / "02 Untitled take.mp3", 0.5);
    RunTool({"mid3v2", "-A", "Sessions", "--", (dir / "02 Untitled take.mp3").string()});
    MakeMp3(dir / "plain.mp3", 0.5);

    const struct {
        const char* file;
        std::u16string title, album, albumArtist;
        bool fromFileName;
    } cases[] = {
        {"tagged.mp3", u"Song", u"Live at Home", u"Various", false},
        {"tagged.flac", u"Flac song", u"(Full) Width", u"The Band", false},
        {"02 Untitled take.mp3", u"02 Untitled take", u"Sessions", u"", true},
        {"plain.mp3", u"plain", u"", u"", true},
    };
    TSetup settings;
    settings.Size = 3;
    VideoProject project(settings);
    // One project takes all four files in turn, so plain.mp3 also shows that the album "Sessions"
    // of the file before it is dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto tags = project.SetAudioFile(dir / c.file);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->Title, c.title);
        EXPECT_EQ(tags->TitleFromFileName, c.fromFileName);
        // Compose gets no album or album artist, so those in the job input come from what the
        // project kept of SetAudioFile.
        project.Compose({tags->Title, tags->Artist, tags->Comment});
        const EncodingJobInput input = project.JobInput(dir / "out.mp4");
        EXPECT_EQ(input.AudioFileName, dir / c.file);
        EXPECT_EQ(input.Title, c.title);
        EXPECT_EQ(input.Album, c.album);
        EXPECT_EQ(input.AlbumArtist, c.albumArtist);
        EXPECT_EQ(input.Mp4FileName, dir / "out.mp4");
    }
}

TEST(VideoProject, TheModeComesFromTheSettingsUnlessChosen)
{
    TSetup settings;
    VideoProject project(settings);
    EXPECT_EQ(project.Mode(), EncodingMode::Standard);
    // Changed after the project was built, yet Mode() follows: the settings are read at each call
    // until SetMode chooses.
    settings.EncodeMode = 1;
    EXPECT_EQ(project.Mode(), EncodingMode::Fast);
    settings.EncodeMode = 2;
    EXPECT_EQ(project.Mode(), EncodingMode::Compatible);
    // Back to 0, the standard mode, so that Fast below can only come from SetMode.
    settings.EncodeMode = 0;
    project.SetMode(EncodingMode::Fast);
    EXPECT_EQ(project.Mode(), EncodingMode::Fast);
}

} // namespace
} // namespace sonimage::workflow
