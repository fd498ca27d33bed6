#pragma once
// ffmpeg's arguments for an album: one run that reads the title pictures and the tracks in
// order, joins them and writes the chapters. The audio and the chapters are laid out here for
// every mode; each mode's unit gives its video and its output options (AlbumModePart). The
// list is also what the log shows.
#include "modes/AlbumChapters.h"
#include "settings/EncodingMode.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

struct AlbumRunFiles {
    // Standard: the concat list of the title pictures with their durations. Compatible: the
    // raw H.264 stream of every track's repeated clip.
    std::filesystem::path Video;
    // Fast: each track's title picture, shown over its chapter.
    std::vector<std::filesystem::path> Pictures;
    std::vector<AlbumChapter> Chapters;
    // The tracks, decoded and joined sample to sample; or, when CopyAudio, the concat list of
    // the MP3s whose frames are copied.
    std::vector<std::filesystem::path> Tracks;
    std::filesystem::path AudioList;
    bool CopyAudio = false;
    std::filesystem::path ChaptersFile; // ffmpeg's metadata file of the chapters
    std::filesystem::path Output;
    int32_t SizeIndex = 0;  // index into VideoSizes
    int32_t SampleRate = 0; // of the encoded audio
    bool Mono = false;      // every track is mono
};

// One mode's part of the album's run.
struct AlbumModePart {
    std::vector<std::string> VideoInputs; // ffmpeg's inputs for the video, first on the list
    size_t VideoInputCount = 0;
    std::string VideoGraph; // the filters that make [v]; empty when the video is copied
    std::string VideoMap;   // "[v]", or the input copied
    std::vector<std::string> OutputOptions; // the codecs and the container's options
};

std::vector<std::string> AlbumEncodeArguments(EncodingMode Mode, const AlbumRunFiles& Run);

// The audio's rate when it is encoded: the tracks' own when they share one, else 48 kHz; the
// compatible mode keeps only 44.1 and 48 kHz.
int32_t AlbumSampleRate(const std::vector<int32_t>& TrackRates, EncodingMode Mode);

} // namespace sonimage::workflow
