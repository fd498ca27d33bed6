#pragma once
// The length of an MPEG audio file (MP3, MP2) counted from its frames, not guessed from a
// bit rate: a header-less VBR file or files joined end to end, even at different rates, are
// measured as a decoder plays them. One pass over the frame headers; nothing is decoded.
#include "base/Stream.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sonimage::formats {

// Frames in a row of one stream: one rate, channel count, MPEG version and layer.
struct MpegAudioRun {
    int Version = 0; // 1, 2 or 25
    int Layer = 0;
    uint32_t SampleRate = 0;
    uint32_t SamplesPerFrame = 0;
    bool Mono = false;
    int64_t Offset = 0;        // its first frame
    uint64_t Frames = 0;       // as a stream copy carries them
    uint64_t PlayedFrames = 0; // of those, the frames a decoder puts out
};

struct MpegAudioLength {
    bool Found = false;  // a run of frames was found; otherwise Reason says why not
    std::string Reason;

    // The first run's; a file whose stream changes partway says so in StreamChanges.
    uint32_t SampleRate = 0;
    uint32_t SamplesPerFrame = 0;
    int64_t FirstFrameOffset = -1; // the first frame of the stream (its Xing/Info/VBRI frame if any)
    int64_t AudioEnd = 0;          // where the frames stop: the end, or the first trailer (ID3v1, APE, Lyrics3)

    // Frames after the leading Xing/Info/VBRI frame, as a stream copy carries them.
    uint64_t Packets = 0;
    // Of those, the frames a decoder puts out: all, Xing/Info frames further in (files joined
    // with cat) too, as silence; only the frame right after damaged bytes is lost.
    uint64_t AudioFrames = 0;
    // Packets in runs, in file order; more than one when the stream changes partway.
    std::vector<MpegAudioRun> Runs;
    // The rate, channels, version or layer change partway: a player decodes every run at its
    // own rate, but a container that declares one format cannot take these frames copied.
    bool StreamChanges = false;
    // The walk went on to AudioEnd (nothing but zero bytes left). When it did not, it stopped
    // at StoppedAt, where no further run of frames could be found, and the count may be short.
    bool ReachedEnd = false;
    int64_t StoppedAt = -1;
    bool HasInfoFrame = false;                 // a leading Xing/Info/VBRI frame
    std::optional<uint32_t> HeaderFrameCount;  // its frame count
    bool HeaderFrameCountAgrees = false;       // ... and it matches the frames found
    std::optional<uint32_t> EncoderDelay;      // from a LAME-style extension
    std::optional<uint32_t> EncoderPadding;
    uint64_t ResyncedBytes = 0;                // damaged bytes passed over between frames
    int64_t JunkBytes = 0;                     // bytes between the leading ID3v2 tags and the first frame played

    // The samples a decoder puts out: the frames' samples less the trimmed start (encoder
    // delay and the decoder's own delay) and, where the header's frame count agrees with
    // the file, the end padding. When the stream changes, runs at other rates are counted in
    // SampleRate's samples, rounded up.
    uint64_t Samples = 0;
    // Samples trimmed at the start; a stream copy's timeline begins after them.
    uint64_t StartTrim = 0;

    // Samples in milliseconds (microseconds), rounded up, so a length taken from it never
    // cuts the song.
    int64_t DurationMs() const;
    int64_t DurationUs() const;
    // Where the last frame ends on a stream copy's timeline (which starts after the trimmed
    // samples), in milliseconds rounded up: a copy carries the end padding along.
    int64_t CopyEndMs() const;

    // One line for the log: the runs found and, if the walk stopped early, where and why.
    std::string Summary() const;
};

// The decoder's own delay, which a LAME-style header's delay does not include.
inline constexpr uint32_t kMpegDecoderDelay = 529;

MpegAudioLength MeasureMpegAudio(base::TStream& Stream);
// Never throws: a file that cannot be read is reported in Reason.
MpegAudioLength MeasureMpegAudioFile(const std::filesystem::path& FileName);

} // namespace sonimage::formats
