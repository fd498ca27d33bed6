#pragma once
// The fast mode's video: the title picture encoded once as a clip of one GOP at one frame a
// second, repeated by copy to the song's length (RepeatStillClip), so x264's work does not
// grow with the song. The last frame lasts only until the audio ends. The video and the audio
// (an MP3 or AAC stream copied whole, any other encoded to AAC) are written to MP4s of their
// own side by side and joined in process; one ffmpeg run copying both is the fallback.
#include "modes/AlbumArguments.h"
#include "modes/StillVideo.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

// One frame a second and a key frame every 30 s: a seek decodes at most 29 frames that repeat
// the picture, and the key frames (the picture's whole cost) stay a few percent of the file.
inline constexpr StillClipRate kFastClipRate{1, 30};

// Where the video ends for audio of AudioMs: a copied MP3 keeps its last frame, padding and
// all, up to CopyEndMs, and the picture stays until then.
int64_t FastVideoEndMs(int64_t AudioMs, bool CopyAudio, int64_t CopyEndMs);
// The frames at one a second that reach EndMs (at least one).
int64_t FastVideoFrames(int64_t EndMs);

// The video alone: the repeated clip (VideoStream, raw H.264) copied into VideoMp4 with the
// times FastModeArguments gives it.
std::vector<std::string> FastVideoArguments(const std::filesystem::path& VideoStream, int64_t EndMs,
                                            const std::filesystem::path& VideoMp4);
// The audio alone into AudioMp4, copied or encoded to AAC as FastModeArguments does.
std::vector<std::string> FastAudioArguments(const std::filesystem::path& AudioFileName, bool CopyAudio,
                                            const std::filesystem::path& AudioMp4);

// ffmpeg's arguments that copy the repeated clip (VideoStream, raw H.264) and the audio into
// Mp4: frame N at N s in a millisecond time scale, the last one lasting until EndMs; the audio
// copied, or encoded to AAC with time stamps from its samples.
std::vector<std::string> FastModeArguments(const std::filesystem::path& VideoStream,
                                           const std::filesystem::path& AudioFileName, int64_t EndMs, bool CopyAudio,
                                           const std::filesystem::path& Mp4FileName);

// Whether an audio stream of this codec goes into the MP4 unchanged in the fast mode; any
// other is encoded to AAC.
bool CopiesAudioCodec(const std::string& Codec);

// Whether such a stream goes into an MP4 unchanged: a copied codec, and MP3 at 16 kHz or more
// (an MP4 does not take MPEG-2.5's 8, 11.025 and 12 kHz).
bool CopiesAudioStream(const std::string& Codec, int32_t SampleRate);

// An album: each track's picture shown over its chapter at one frame a second, a key frame at
// every chapter's start; the MP3 frames copied when every track can be, else AAC.
AlbumModePart FastAlbumPart(const AlbumRunFiles& Run);

} // namespace sonimage::workflow
