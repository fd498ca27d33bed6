/*
 * Builds awkward songs with command-line encoders and measures them with ffmpeg and ffprobe. A
 * table holds one recipe per song; the lookup by name runs a recipe on first use, measures the
 * result and keeps it for later calls. The lengths come from the song itself, or from a reference
 * with the same audio where the recipe writes one. The probe functions below the table are
 * independent of it and read one file per call.
 */
#include "support/SongRecipes.h"

#include "support/Ffprobe.h"
#include "support/TestSupport.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace sonimage::test {
namespace fs = std::filesystem;

namespace {

// A tool that fails throws with its own messages, so a recipe never goes on with a missing or
// half-written part.
void Run(const std::vector<std::string>& Argv)
{
    const ProcessResult r = RunProcess(Argv);
    if (r.ExitCode != 0)
        throw std::runtime_error(Argv[0] + " failed: " + r.Errors + r.Output);
}

// The stream prints 2.1 as "2.1", where std::to_string would give "2.100000".
std::string Text(double Value)
{
    std::ostringstream s;
    s << Value;
    return s.str();
}

// A sine tone as a 16-bit WAV.
fs::path Tone(const fs::path& Dir, const std::string& Name, int Rate, int Channels, double Seconds, int Frequency)
{
    const fs::path wav = Dir / (Name + ".wav");
    // -n stands for no input file: the synth effect makes the sound, and the volume of 0.5 keeps
    // its peaks well below full scale.
    Run({"sox", "-q", "-n", "-r", std::to_string(Rate), "-c", std::to_string(Channels), "-b", "16", wav.string(),
         "synth", Text(Seconds), "sine", std::to_string(Frequency), "vol", "0.5"});
    return wav;
}

// The MP3 lands beside the WAV under the same stem, so parts made in one folder need names of
// their own. Options is a copy because the program name goes in front of it and the two files
// behind it.
fs::path Lame(const fs::path& Wav, std::vector<std::string> Options)
{
    fs::path mp3 = Wav;
    mp3.replace_extension(".mp3");
    Options.insert(Options.begin(), {"lame", "--quiet"});
    Options.insert(Options.end(), {Wav.string(), mp3.string()});
    Run(Options);
    return mp3;
}

// As `cat`.
void Join(const fs::path& Out, const std::vector<fs::path>& Parts)
{
    std::string bytes;
    for (const fs::path& part : Parts)
        bytes += ReadFileBytes(part);
    WriteFileBytes(Out, bytes);
}

// Debian's python3 carries mutagen; another python3 earlier on the PATH may not.
const char* Python()
{
    return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// A 6 MB binary cover item in an APE tag at the end of the file.
const char* kApeScript = R"(
import random, sys
from mutagen.apev2 import APEv2, APEValue, BINARY
tag = APEv2()
# Bytes like a compressed picture's, in which MPEG sync words turn up by chance.
tag['Cover Art (Front)'] = APEValue(b'cover.jpg\x00' + random.Random(1).randbytes(6 << 20), BINARY)
tag.save(sys.argv[1])
)";

// The tag must be exactly 128 bytes, as readers look for "TAG" at that distance from the end: 3 +
// 30 + 30 + 30 + 4 + 30 + 1. A text longer than its field would make the padding size wrap around,
// so keep the texts within their fields.
std::string Id3v1Tag()
{
    auto field = [](const std::string& Text, size_t Size) { return Text + std::string(Size - Text.size(), '\0'); };
    return "TAG" + field("Cover in APE", 30) + field("Band", 30) + field("Album", 30) + "2024" + field("", 30) + "\x0c";
}

// ffprobe prints one value per line. strtod gives 0 for a line without a number, such as "N/A", so
// that line adds nothing to the sum.
double ProbeSum(const fs::path& File, const std::string& Streams, const std::string& Entries)
{
    std::istringstream lines(ProbeText(File, Entries, Streams));
    double sum = 0;
    for (std::string line; std::getline(lines, line);)
        sum += std::strtod(line.c_str(), nullptr);
    return sum;
}

} // namespace

const std::vector<SongRecipe>& SongRecipes()
{
    // 1152 samples at 44.1 kHz last about 26.1 ms. At 48 kHz they last 24 ms, so in a song with
    // both rates this is the longer frame.
    constexpr double kMp3Frame44k = 1152.0 / 44100;
    static const std::vector<SongRecipe> recipes = {
        {"PlainMp3", "mp3", kMp3Frame44k,
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             // A rename works just within one file system; the parts folder lies in the same
             // temporary folder as the song.
             fs::rename(Lame(Tone(Dir, "plain", 44100, 2, 2.1, 350), {"-b", "128"}), Song);
         }},
        {"Mp3Joined48kThen44k", "mp3", kMp3Frame44k,
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             Join(Song, {Lame(Tone(Dir, "a48", 48000, 2, 2.0, 440), {"-b", "192"}),
                         Lame(Tone(Dir, "b44", 44100, 2, 2.3, 300), {"-b", "128"})});
         }},
        {"Mp3Joined44kStereoThen22kMono", "mp3", kMp3Frame44k, // 576 samples at 22.05 kHz: the same time
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             Join(Song, {Lame(Tone(Dir, "b44", 44100, 2, 2.3, 300), {"-b", "128"}),
                         Lame(Tone(Dir, "c22", 22050, 1, 1.7, 500), {"-b", "64"})});
         }},
        {"ChainedVorbis", "ogg", 2048.0 / 44100,
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             const fs::path ogg = Dir / "v.ogg";
             Run({"oggenc", "-Q", Tone(Dir, "v", 44100, 2, 2.1, 350).string(), "-o", ogg.string()});
             // The same file twice gives a chain of two complete streams, about 4.2 s in all, with
             // headers in the middle.
             Join(Song, {ogg, ogg});
         }},
        {"ChainedOpus", "opus", 960.0 / 48000,
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             const fs::path opus = Dir / "o.opus";
             // Opus counts time at 48 kHz whatever the rate of its input, so the 960 samples of a
             // frame are 20 ms even for this 44.1 kHz tone.
             Run({"opusenc", "--quiet", Tone(Dir, "o", 44100, 2, 2.1, 350).string(), opus.string()});
             Join(Song, {opus, opus});
         }},
        {"Mpeg25Mp3At8k", "mp3", 576.0 / 8000,
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             // 576 samples at 8 kHz last 72 ms, the longest frame in the table.
             fs::rename(Lame(Tone(Dir, "low", 8000, 1, 2.2, 400), {"-b", "16"}), Song);
         }},
        {"BinaryApeTagBeforeId3v1", "mp3", kMp3Frame44k,
         [](const fs::path& Dir, const fs::path& Song, const fs::path& Reference) {
             // The reference is encoded first and the song starts as its copy, so both hold the
             // same audio frames and differ just in the tags added below.
             fs::rename(Lame(Tone(Dir, "ape", 44100, 2, 2.1, 350), {"-b", "128"}), Reference);
             fs::copy_file(Reference, Song);
             Run({Python(), "-c", kApeScript, Song.string()});
             // The ID3v1 tag goes on last, because it has to be the final 128 bytes of the file,
             // with the APE tag directly before it.
             WriteFileBytes(Song, ReadFileBytes(Song) + Id3v1Tag());
         },
         true},
        {"Mp3VbrThenCbr", "mp3", kMp3Frame44k,
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             // The frame count lame puts at the head of the VBR part covers that part alone, so a
             // reader that relies on it can stop at 2.1 s of about 4.4 s.
             Join(Song, {Lame(Tone(Dir, "vbr", 44100, 2, 2.1, 350), {"-V", "2"}),
                         Lame(Tone(Dir, "cbr", 44100, 2, 2.3, 300), {"-b", "128"})});
         }},
        {"Mp3InfoFrameBehindJunk", "mp3", kMp3Frame44k, // ffmpeg plays that Info frame as silence
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             const fs::path mp3 = Lame(Tone(Dir, "junk", 44100, 2, 2.1, 350), {"-b", "128"});
             // The letter J holds no 0xFF byte, so no MPEG sync word can start inside the 700
             // bytes of junk.
             WriteFileBytes(Song, std::string(700, 'J') + ReadFileBytes(mp3));
         }},
        {"Mp3WithCrc", "mp3", kMp3Frame44k,
         [](const fs::path& Dir, const fs::path& Song, const fs::path&) {
             // -p adds a 16-bit checksum after each frame header, which moves the data behind it
             // by two bytes.
             fs::rename(Lame(Tone(Dir, "crc", 44100, 2, 2.1, 350), {"-p", "-b", "128"}), Song);
         }},
    };
    return recipes;
}

// The search compares whole names and throws for an unknown one. The reference stays valid because
// the table is static and never changes.
const SongRecipe& FindSongRecipe(const std::string& Name)
{
    for (const SongRecipe& recipe : SongRecipes())
        if (recipe.Name == Name)
            return recipe;
    throw std::invalid_argument("no song recipe " + Name);
}

// Later calls return the stored song, so tests that share it must not change the file. References
// into the map stay valid while other songs are added. The static folder is removed when the
// program's static objects are destroyed.
const MadeSong& RecipeSong(const std::string& Name)
{
    static const auto folder = std::make_unique<TempDir>();
    static std::map<std::string, MadeSong> made;
    if (auto it = made.find(Name); it != made.end())
        return it->second;
    const SongRecipe& recipe = FindSongRecipe(Name);
    // Recipes reuse part names, such as "b44" in two of them, so each song gets its own parts
    // folder.
    const fs::path parts = folder->path() / (Name + ".parts");
    fs::create_directory(parts);
    MadeSong song;
    song.File = folder->path() / (Name + "." + recipe.Extension);
    const fs::path reference = parts / ("reference." + recipe.Extension);
    recipe.Make(parts, song.File, reference);
    // Seconds and CopiedSeconds are both taken from this one file, so they can be compared with
    // each other.
    const fs::path truth = recipe.HasReference ? reference : song.File;
    song.Seconds = DecodedSeconds(truth);
    song.CopiedSeconds = PacketSeconds(truth);
    song.FrameSeconds = recipe.FrameSeconds;
    return made.emplace(Name, song).first->second;
}

double DecodedSeconds(const fs::path& File)
{
    const ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", File.string(), "-map", "0:a:0",
                                        "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
    // Its complaints about a rate that changes or a chain's headers do not stop the count.
    if (r.ExitCode != 0)
        throw std::runtime_error("ffmpeg could not decode " + File.string() + ": " + r.Errors);
    // One channel of 16-bit samples at 48 kHz makes 96000 bytes a second, so 201600 bytes are 2.1
    // s.
    return static_cast<double>(r.Output.size()) / (2 * 48000);
}

double PacketSeconds(const fs::path& File)
{
    return ProbeSum(File, "a:0", "packet=duration_time");
}

Mp4Ends ProbeMp4Ends(const fs::path& Mp4)
{
    // Gives start plus duration, or -1 when ffprobe lacks either value, as for an MP4 without such
    // a stream. FrameRate may be null when the caller has no use for it.
    auto streamEnd = [&](const std::string& Streams, double* FrameRate) {
        const auto values = ProbeValues(Mp4, "stream=start_time,duration,avg_frame_rate", Streams);
        if (FrameRate && values.count("avg_frame_rate")) {
            const std::string& rate = values.at("avg_frame_rate");
            // The rate is a fraction: "30000/1001" gives 30000 / 1001, about 29.97, since the
            // first strtod stops at the slash. For "0/0" the divisor is 0 and the rate stays 0.
            const double den = std::strtod(rate.c_str() + rate.find('/') + 1, nullptr);
            *FrameRate = den > 0 ? std::strtod(rate.c_str(), nullptr) / den : 0;
        }
        if (!values.count("start_time") || !values.count("duration"))
            return -1.0;
        return std::strtod(values.at("start_time").c_str(), nullptr) + std::strtod(values.at("duration").c_str(), nullptr);
    };
    Mp4Ends ends;
    double frameRate = 0;
    ends.Audio = streamEnd("a:0", nullptr);
    ends.Video = streamEnd("V:0", &frameRate); // V: not the attached cover
    // A rate of 0 means unknown, and the frame length is then 0 too instead of a division by zero.
    ends.VideoFrame = frameRate > 0 ? 1 / frameRate : 0;
    const std::string duration = ProbeText(Mp4, "format=duration");
    ends.File = duration.empty() ? -1 : std::strtod(duration.c_str(), nullptr);
    return ends;
}

std::vector<double> ProbeChapterStarts(const fs::path& Mp4)
{
    // ffprobe prints one start time per line, so a file without chapters gives an empty list.
    std::istringstream lines(ProbeText(Mp4, "chapter=start_time"));
    std::vector<double> starts;
    for (std::string line; std::getline(lines, line);)
        starts.push_back(std::strtod(line.c_str(), nullptr));
    return starts;
}

double JsonNumber(const std::string& Json, const std::string& Key)
{
    // The marker needs the quotes and exactly one blank after the colon. The first match counts,
    // and strtod stops at the comma or bracket behind the number: "length": 2.5, gives 2.5. A
    // value that is no number, such as null, reads as 0, not as NaN.
    const std::string marker = "\"" + Key + "\": ";
    const size_t at = Json.find(marker);
    if (at == std::string::npos)
        return NAN;
    return std::strtod(Json.c_str() + at + marker.size(), nullptr);
}

} // namespace sonimage::test
