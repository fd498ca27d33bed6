#pragma once
// The length of an MPEG audio file (MP3, MP2) counted from its frames, not guessed from a
// bit rate: a header-less VBR file or two files joined end to end are measured as a decoder
// plays them. One pass over the frame headers; nothing is decoded.
#include "base/Stream.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sonimage::tags {

struct MpegAudioLength {
    bool Found = false;  // a run of frames was found; otherwise Reason says why not
    std::string Reason;

    uint32_t SampleRate = 0;
    uint32_t SamplesPerFrame = 0;
    int64_t FirstFrameOffset = -1; // the first frame of the stream (its Xing/Info/VBRI frame if any)
    int64_t AudioEnd = 0;          // where the frames stop: the end, or the first trailer (ID3v1, APE, Lyrics3)

    // Frames after the leading Xing/Info/VBRI frame, as a stream copy carries them.
    uint64_t Packets = 0;
    // Of those, the frames that sound: Xing/Info frames further in (files joined with cat)
    // decode to nothing.
    uint64_t AudioFrames = 0;
    bool HasInfoFrame = false;                 // a leading Xing/Info/VBRI frame
    std::optional<uint32_t> HeaderFrameCount;  // its frame count
    bool HeaderFrameCountAgrees = false;       // ... and it matches the frames found
    std::optional<uint32_t> EncoderDelay;      // from a LAME-style extension
    std::optional<uint32_t> EncoderPadding;
    uint64_t ResyncedBytes = 0;                // damaged bytes passed over between frames
    int64_t JunkBytes = 0;                     // bytes between the leading ID3v2 tags and the first frame

    // The samples a decoder puts out: the frames' samples less the trimmed start (encoder
    // delay and the decoder's own delay) and, where the header's frame count agrees with
    // the file, the end padding.
    uint64_t Samples = 0;
    // Samples trimmed at the start; a stream copy's timeline begins after them.
    uint64_t StartTrim = 0;

    // Samples in milliseconds, rounded up, so a length taken from it never cuts the song.
    int64_t DurationMs() const;
    // Where the last frame ends on a stream copy's timeline (which starts after the trimmed
    // samples), in milliseconds rounded up: a copy carries the end padding along.
    int64_t CopyEndMs() const;
};

// The decoder's own delay, which a LAME-style header's delay does not include.
inline constexpr uint32_t kMpegDecoderDelay = 529;

MpegAudioLength MeasureMpegAudio(base::TStream& Stream);
// Never throws: a file that cannot be read is reported in Reason.
MpegAudioLength MeasureMpegAudioFile(const std::filesystem::path& FileName);

} // namespace sonimage::tags
