// Songs whose length is easy to get wrong, as sox, LAME, oggenc, opusenc, mutagen and `cat`
// make them, through the real "sonimage encode" in every mode and through "sonimage album":
// the length reported, the MP4's audio and its video are held to ffmpeg's own decode of the
// song, so no mode cuts a song's end or runs on past it.
#include "support/SongRecipes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>

using namespace sonimage::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kModes = {"standard", "fast", "compatible"};

// The JSON's milliseconds and the resampler's few samples in the measure.
constexpr double kRounding = 0.002;
// One frame of a 30 fps video; the fast mode, whose frames last a second, ends with the audio too.
constexpr double kVideoFrame = 1 / 29.97 + kRounding;

// What a player shows of the MP4 against the song's Seconds: the audio neither cut nor padded
// by more than the source's frames, the picture for the whole sound and no longer. A video at a
// constant rate ends on a whole frame, so the file may run one frame past the song, and no more.
void ExpectWholeSong(const fs::path& Mp4, double Seconds, double Frame)
{
    const Mp4Ends ends = ProbeMp4Ends(Mp4);
    // The figures go into the XML report (--gtest_output=xml), to follow a row across fixes.
    testing::Test::RecordProperty("song_end", std::to_string(Seconds));
    testing::Test::RecordProperty("audio_end", std::to_string(ends.Audio));
    testing::Test::RecordProperty("video_end", std::to_string(ends.Video));
    testing::Test::RecordProperty("file_end", std::to_string(ends.File));
    SCOPED_TRACE("the MP4's audio ends at " + std::to_string(ends.Audio) + " s, its video at " +
                 std::to_string(ends.Video) + " s, the file at " + std::to_string(ends.File) + " s");
    EXPECT_GE(ends.Audio, Seconds - Frame - kRounding) << "the MP4's audio is cut";
    // A copied MP3 keeps its last frame's padding.
    EXPECT_LE(ends.Audio, Seconds + 2 * Frame + kRounding) << "the MP4's audio runs past the song";
    EXPECT_GE(ends.Video, ends.Audio - kVideoFrame) << "the picture ends before the sound";
    EXPECT_LE(ends.File, std::max(ends.Audio, Seconds) + kVideoFrame) << "the MP4 runs past its sound";
}

std::vector<std::string> RecipeNames()
{
    std::vector<std::string> names;
    for (const SongRecipe& recipe : SongRecipes())
        names.push_back(recipe.Name);
    return names;
}

std::string ParamName(const std::string& Row, const std::string& Mode)
{
    std::string mode = Mode;
    mode[0] = static_cast<char>(std::toupper(mode[0]));
    return Row + mode;
}

using EncodeParam = std::tuple<std::string, std::string>;
class SongRecipeEncode : public testing::TestWithParam<EncodeParam> {};

TEST_P(SongRecipeEncode, KeepsTheWholeSong)
{
    const auto& [row, mode] = GetParam();
    const MadeSong& song = RecipeSong(row);
    TempDir out;
    const fs::path mp4 = out / ("x." + mode + ".mp4");
    const auto r =
        RunSonimage({"encode", song.File.string(), "--mode", mode, "--size", "3", "--json", "--out", mp4.string()});
    SCOPED_TRACE("ffmpeg decodes " + std::to_string(song.Seconds) + " s; " + r.Output);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("\"result\": \"finished\""), std::string::npos);
    RecordProperty("reported", std::to_string(JsonNumber(r.Output, "duration")));
    EXPECT_NEAR(JsonNumber(r.Output, "duration"), song.Seconds, song.FrameSeconds + kRounding);
    ExpectWholeSong(mp4, song.Seconds, song.FrameSeconds);
}

INSTANTIATE_TEST_SUITE_P(Recipes, SongRecipeEncode, testing::Combine(testing::ValuesIn(RecipeNames()), testing::ValuesIn(kModes)),
                         [](const testing::TestParamInfo<EncodeParam>& Info) {
                             return ParamName(std::get<0>(Info.param), std::get<1>(Info.param));
                         });

struct AlbumRecipe {
    std::string Name;
    std::vector<std::string> Tracks;
};

// MP3s whose rate changes between other tracks; chained Ogg and a tag ffmpeg would play, which
// no mode can copy; MP3s of one rate, which the fast mode copies with their own frames; MPEG-2.5
// MP3s, which an MP4 cannot carry as MP3.
const AlbumRecipe kAlbums[] = {
    {"JoinedRates", {"Mp3Joined48kThen44k", "PlainMp3", "Mp3Joined44kStereoThen22kMono"}},
    {"ChainedAndTagged", {"ChainedVorbis", "BinaryApeTagBeforeId3v1", "ChainedOpus"}},
    {"Mp3sOfOneRate", {"Mp3VbrThenCbr", "Mp3WithCrc", "PlainMp3"}},
    {"Mpeg25Mp3s", {"Mpeg25Mp3At8k", "Mpeg25Mp3At8k"}},
};

void PrintTo(const AlbumRecipe& Album, std::ostream* Out)
{
    *Out << Album.Name;
}

using AlbumParam = std::tuple<AlbumRecipe, std::string>;
class SongRecipeAlbum : public testing::TestWithParam<AlbumParam> {};

TEST_P(SongRecipeAlbum, KeepsEveryTrackAndPutsTheChaptersAtTheirStarts)
{
    const auto& [album, mode] = GetParam();
    std::vector<const MadeSong*> songs;
    std::vector<std::string> args{"album"};
    double frame = 0;
    for (const std::string& name : album.Tracks) {
        songs.push_back(&RecipeSong(name));
        args.push_back(songs.back()->File.string());
        frame = std::max(frame, songs.back()->FrameSeconds);
    }
    TempDir out;
    const fs::path mp4 = out / ("album." + mode + ".mp4");
    args.insert(args.end(), {"--mode", mode, "--size", "3", "--json", "--out", mp4.string()});
    const auto r = RunSonimage(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // Copied MP3 frames keep each track's encoder delay and padding, and the chapters follow them.
    const bool copied = r.Output.find("\"audio_copied\": true") != std::string::npos;
    std::vector<double> expectedStarts;
    double total = 0;
    for (const MadeSong* song : songs) {
        expectedStarts.push_back(total);
        total += copied ? song->CopiedSeconds : song->Seconds;
    }
    SCOPED_TRACE(std::string(copied ? "copied" : "encoded") + " audio, the tracks last " + std::to_string(total) +
                 " s; " + r.Output);
    RecordProperty("reported", std::to_string(JsonNumber(r.Output, "duration")));
    EXPECT_NEAR(JsonNumber(r.Output, "duration"), total, frame + kRounding);
    const std::vector<double> starts = ProbeChapterStarts(mp4);
    ASSERT_EQ(starts.size(), songs.size());
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], expectedStarts[i], frame + kRounding) << "chapter " << i + 1;
    ExpectWholeSong(mp4, total, frame);
}

INSTANTIATE_TEST_SUITE_P(Recipes, SongRecipeAlbum, testing::Combine(testing::ValuesIn(kAlbums), testing::ValuesIn(kModes)),
                         [](const testing::TestParamInfo<AlbumParam>& Info) {
                             return ParamName(std::get<0>(Info.param).Name, std::get<1>(Info.param));
                         });

} // namespace
