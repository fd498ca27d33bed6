#pragma once
// Songs as real tools write them when they go wrong for a length measure: MP3s joined across
// sample rates and channel counts, chained Ogg Vorbis and Opus, MPEG-2.5, a large binary APE
// tag before an ID3v1 tag, a VBR and a CBR file joined, an Info frame behind junk, a
// CRC-protected file; and what ffmpeg itself makes of a song or an MP4, as the measure they
// are held to.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sonimage::test {

struct SongRecipe {
    std::string Name;      // a test-name-safe word
    std::string Extension; // "mp3", "ogg", "opus"
    // The longest stretch one codec frame of the song decodes to, in seconds.
    double FrameSeconds = 0;
    // Writes Song, using Dir for its parts. When Reference is not empty, it is also written:
    // the same audio without what makes ffmpeg's own decode of Song go wrong.
    std::function<void(const std::filesystem::path& Dir, const std::filesystem::path& Song,
                       const std::filesystem::path& Reference)>
        Make;
    bool HasReference = false;
};

// Every recipe; sox, lame, oggenc, opusenc and mutagen make them.
const std::vector<SongRecipe>& SongRecipes();
const SongRecipe& FindSongRecipe(const std::string& Name);

struct MadeSong {
    std::filesystem::path File;
    double Seconds = 0;      // ffmpeg's decode of the song (or of its reference)
    double FrameSeconds = 0; // the recipe's
    double CopiedSeconds = 0; // the song's demuxed packets end to end, as a stream copy keeps them
};
// Makes the recipe's song once per test program, in a folder that lasts until it exits.
const MadeSong& RecipeSong(const std::string& Name);

// Seconds of sound ffmpeg decodes from File's first audio stream, counted as samples after
// resampling to 48 kHz, so a rate that changes partway is counted at each rate.
double DecodedSeconds(const std::filesystem::path& File);
// The sum of the durations of File's first audio stream's packets, as ffprobe demuxes them.
double PacketSeconds(const std::filesystem::path& File);

// Where an MP4's streams end, by ffprobe (start time plus duration, so edit lists count):
// the audio, the moving video (not the cover) and the file.
struct Mp4Ends {
    double Audio = -1;
    double Video = -1;
    double File = -1;
    double VideoFrame = 0; // one frame of the video, from its average rate
};
Mp4Ends ProbeMp4Ends(const std::filesystem::path& Mp4);
// The chapters' start times, by ffprobe.
std::vector<double> ProbeChapterStarts(const std::filesystem::path& Mp4);

// The number after "Key": in a one-line JSON object; NaN when it is missing.
double JsonNumber(const std::string& Json, const std::string& Key);

} // namespace sonimage::test
