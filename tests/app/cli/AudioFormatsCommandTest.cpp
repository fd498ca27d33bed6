// FLAC, Ogg Vorbis, Opus and M4A songs through the command line, and the title picture as the
// MP4's cover: judged by ffprobe, mutagen, ffmpeg's decoder and ffmpegthumbnailer.
#include "support/Ffprobe.h"
#include "support/TaggedSongs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonimage::test;
namespace fs = std::filesystem;

namespace {

// Makes songs in several audio formats, runs the sonimage executable on them and checks the result
// with other programs. The songs are made in a TempDir from kTexts, with or without a cover. The
// command then runs as a separate process, and its exit code, printed text and MP4 files are
// examined. MutagenCovers and ThumbnailLevels turn pictures into rough colour levels, so the small
// shifts of JPEG and video coding do not upset an exact string comparison. A failed EXPECT in
// these helpers is recorded but does not stop the calling test.
const SongTexts kTexts = {"\xE6\x9B\xB2\xEF\xBC\x88\xEF\xBC\x91\xEF\xBC\x89", "\xE6\xAD\x8C\xE6\x89\x8B",
                          "\xEF\xBC\xA3\xEF\xBD\x8F\xEF\xBD\x8D"};
// The title expected from the command for kTexts.Title. The two byte strings differ, this one
// ending in plain ASCII "(1)", while artist and comment are expected back unchanged.
const std::string kTitleImported = "\xE6\x9B\xB2(1)";

// The covr items as mutagen reads them, one line each: data type, width, height (by Pillow)
// and the levels of a corner pixel.
std::string MutagenCovers(const fs::path& mp4)
{
    // A tag list without covr prints nothing, so an empty result means no cover. For #E01010 the
    // levels are 224, 16 and 16, which read "hi,lo,lo" with the limits 200 and 60.
    const auto r = RunProcess({"/usr/bin/python3", "-c",
                               "import sys, io\n"
                               "from mutagen.mp4 import MP4\n"
                               "from PIL import Image\n"
                               "for c in MP4(sys.argv[1]).tags.get('covr', []):\n"
                               "    i = Image.open(io.BytesIO(bytes(c)))\n"
                               "    v = i.convert('RGB').getpixel((2, 2))\n"
                               "    print(c.imageformat, i.width, i.height, ','.join('hi' if x > 200 else 'lo' if x < 60 else 'mid' for x in v))\n",
                               mp4.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    return r.Output;
}

// "r,g,b" levels of ffmpegthumbnailer's picture of the file (the cover when it has one).
std::string ThumbnailLevels(const fs::path& mp4, const fs::path& dir)
{
    const fs::path thumb = dir / "thumb.png";
    // -m prefers an embedded picture to a video frame, and -s 0 keeps the original size.
    const auto r = RunProcess({"ffmpegthumbnailer", "-m", "-s", "0", "-i", mp4.string(), "-o", thumb.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    const auto p = RunProcess({"/usr/bin/python3", "-c",
                               "import sys\nfrom PIL import Image\n"
                               "v = Image.open(sys.argv[1]).convert('RGB').getpixel((2, 2))\n"
                               "print(','.join('hi' if c > 200 else 'lo' if c < 60 else 'mid' for c in v))\n",
                               thumb.string()});
    return p.Output;
}

TEST(AudioFormatsCommand, TagsReportsTheVorbisCommentOfEachXiphFormat)
{
    TempDir dir;
    for (const char* kind : {"flac", "ogg", "opus"}) {
        const auto song = dir / (std::string("song.") + kind);
        // No cover is passed, and the whole output is compared below, so one extra line would fail
        // the test.
        MakeTaggedSong(song, kTexts, {});
        const auto r = RunSonimage({"tags", song.string()});
        ASSERT_EQ(r.ExitCode, 0) << r.Errors;
        EXPECT_EQ(r.Output, "file:    " + song.string() + "\nsource:  vorbis\ntitle:   " + kTitleImported +
                                "\nartist:  " + kTexts.Artist + "\ncomment: " + kTexts.Comment + "\n")
            << kind;
    }
}

TEST(AudioFormatsCommand, TagsReportsAnM4aAsMp4WithItsCover)
{
    TempDir dir;
    const auto cover = dir / "cover.jpg";
    MakeColourPicture(cover, 16, 16, "#E01010");
    const auto song = dir / "song.m4a";
    MakeTaggedSong(song, kTexts, cover);
    const auto r = RunSonimage({"tags", song.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("\nsource:   mp4\n"), std::string::npos) << r.Output;
    // Here the title is listed as stored, so kTexts.Title is looked for and not kTitleImported.
    EXPECT_NE(r.Output.find("\xC2\xA9nam  type 1  " + kTexts.Title + "\n"), std::string::npos) << r.Output;
    // Type 13 marks JPEG data in an MP4 tag. The byte count must equal the size of the picture
    // file that went in.
    EXPECT_NE(r.Output.find("covr  type 13  (" + std::to_string(fs::file_size(cover)) + " bytes)\n"),
              std::string::npos)
        << r.Output;
}

// Every format encodes with its texts, its own cover as the picture, and that picture as the
// MP4's cover; the file still decodes.
TEST(AudioFormatsCommand, EncodeTakesTextsAndCoverOfEveryFormatAndStoresTheCover)
{
    TempDir dir;
    const auto red = dir / "red.png";
    MakeColourPicture(red, 160, 90, "#E01010");
    std::vector<std::string> args = {"encode"};
    for (const std::string& kind : TaggedSongFormats()) {
        // The kind is in the stem as well as in the extension: for a kind k, song-k.k becomes
        // song-k.mp4. With a common stem the videos of one run would all get the same name.
        MakeTaggedSong(dir / ("song-" + kind + "." + kind), kTexts, red);
        args.push_back((dir / ("song-" + kind + "." + kind)).string());
    }
    args.insert(args.end(), {"--size", "3", "--fast"});
    const auto r = RunSonimage(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors << r.Output;

    for (const std::string& kind : TaggedSongFormats()) {
        SCOPED_TRACE(kind);
        const fs::path mp4 = dir / ("song-" + kind + ".mp4");
        EXPECT_EQ(ProbeText(mp4, "format_tags=title,artist,comment"),
                  kTitleImported + "\n" + kTexts.Artist + "\n" + kTexts.Comment + "\n");
        // The cover is the title picture at the video's size, the song's red cover behind it.
        EXPECT_EQ(MutagenCovers(mp4), "13 426 240 hi,lo,lo\n");
        // One line per stream: the codec name and the attached_pic flag, 1 for a cover.
        const std::string streams =
            Ffprobe(mp4, {"-show_entries", "stream=codec_name:stream_disposition=attached_pic", "-of", "csv=p=0"});
        // The seven characters of "h264,0" and its newline: the real video has to be the first
        // stream, ahead of the cover.
        EXPECT_EQ(streams.substr(0, 7), "h264,0\n") << streams;
        EXPECT_NE(streams.find("\nmjpeg,1\n"), std::string::npos) << streams;
        // The two maps decode the video and the audio and leave the cover out. At -v error a
        // damaged stream can still end with exit code 0, so the error text must be empty too.
        const auto decode = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", mp4.string(), "-map", "0:v:0",
                                        "-map", "0:a:0", "-f", "null", "-"});
        EXPECT_EQ(decode.ExitCode, 0);
        EXPECT_EQ(decode.Errors, "");
        EXPECT_EQ(ThumbnailLevels(mp4, dir.path()), "hi,lo,lo\n");
    }
}

TEST(AudioFormatsCommand, SetMp4TagsCoverSetsAFittedJpegAndAnEmptyOneRemovesIt)
{
    TempDir dir;
    const auto mp4 = dir / "clip.mp4";
    const auto made = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "color=c=white:s=320x180:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264",
                                  "-c:a", "aac", "-shortest", mp4.string()});
    ASSERT_EQ(made.ExitCode, 0) << made.Errors;
    const auto green = dir / "green.png";
    // A square in a 320 × 180 video: the smaller factor, 180 / 1000 = 0.18, decides, which gives
    // 180 × 180.
    MakeColourPicture(green, 1000, 1000, "#10E010");

    auto r = RunSonimage({"set-mp4-tags", mp4.string(), "--title", "T", "--cover", green.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // Shrunk into the 320 × 180 video, aspect kept.
    EXPECT_EQ(MutagenCovers(mp4), "13 180 180 lo,hi,lo\n");
    EXPECT_EQ(ThumbnailLevels(mp4, dir.path()), "lo,hi,lo\n");
    EXPECT_EQ(ProbeText(mp4, "format_tags=title"), "T\n");

    // Without --cover the cover stays; with an empty one it goes.
    r = RunSonimage({"set-mp4-tags", mp4.string(), "--title", "U"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(MutagenCovers(mp4), "13 180 180 lo,hi,lo\n");
    r = RunSonimage({"set-mp4-tags", mp4.string(), "--title", "U", "--cover", ""});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // The title set in the same run keeps a tag in the file; MutagenCovers calls get on the tag
    // list and needs one to exist.
    EXPECT_EQ(MutagenCovers(mp4), "");
    EXPECT_EQ(ProbeText(mp4, "format_tags=title"), "U\n");

    // A picture that cannot be read is refused and the file left as it was.
    WriteFileBytes(dir / "broken.png", "not a png");
    // The whole file is kept for comparison, so a change in any byte fails the test, not just a
    // lost tag.
    const std::string before = ReadFileBytes(mp4);
    r = RunSonimage({"set-mp4-tags", mp4.string(), "--cover", (dir / "broken.png").string()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Errors.find("cannot be read"), std::string::npos) << r.Errors;
    EXPECT_EQ(ReadFileBytes(mp4), before);
}

TEST(AudioFormatsCommand, TitleImageTakesTheTextsOfAnOpusSong)
{
    TempDir dir;
    const auto picture = dir / "ground.png";
    MakeColourPicture(picture, 400, 300, "#C0D0E0");
    const auto song = dir / "song.opus";
    MakeTaggedSong(song, kTexts, {});
    const auto fromSong = dir / "from song.png", typed = dir / "typed.png";
    // --mp3 is given an Opus file here. The picture made from its tags must match, byte for byte,
    // the one made below from typed texts, which uses kTitleImported because that is how the tag's
    // title is expected to arrive.
    auto r = RunSonimage({"title-image", picture.string(), fromSong.string(), "--size", "3", "--mp3", song.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    r = RunSonimage({"title-image", picture.string(), typed.string(), "--size", "3", "--title", kTitleImported,
                     "--artist", kTexts.Artist, "--comment", kTexts.Comment});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(ReadFileBytes(fromSong), ReadFileBytes(typed));
}

} // namespace
