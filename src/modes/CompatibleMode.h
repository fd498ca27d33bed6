#pragma once
// The compatible mode: H.264 at 30 fps made of one encoded clip repeated (StillVideo), AAC-LC
// encoded alone beside it, the two joined with the moov in front, so every browser and phone
// plays it with sound.
#include "modes/AlbumArguments.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

// The compatible mode's AAC rate: the source's when it is 44.1 or 48 kHz, else 48 kHz.
int32_t CompatibleSampleRate(int32_t SourceRate);

// The compatible mode's audio: the first audio stream encoded alone to AAC-LC at SampleRate
// (mono stays mono, more channels become stereo) into an MP4 file, which keeps the encoder's
// priming for the copy that follows.
std::vector<std::string> CompatibleAudioArguments(const std::filesystem::path& AudioFileName, int32_t SampleRate,
                                                  const std::filesystem::path& AudioStreamFile);

// The compatible mode's video: the repeated clip (VideoStream, raw H.264) copied at exactly
// 30 fps into an MP4 of its own (VideoMp4).
std::vector<std::string> CompatibleVideoArguments(const std::filesystem::path& VideoStream,
                                                  const std::filesystem::path& VideoMp4);

// The compatible mode's last step where the join cannot be used (AAC copied from its source):
// the video (VideoMp4) and the audio (the encoded stream, or the source's own) copied into one
// MP4, the moov in front. The video's frame count decides its length; the audio is never cut.
std::vector<std::string> CompatibleEncodeArguments(const std::filesystem::path& VideoMp4,
                                                   const std::filesystem::path& AudioFileName,
                                                   const std::filesystem::path& Mp4FileName);

// An album: every track's repeated clip in one raw stream (Run.Video), copied at 30 fps as for
// one song; the joined audio encoded to AAC; the moov in front.
AlbumModePart CompatibleAlbumPart(const AlbumRunFiles& Run);

} // namespace sonimage::workflow
