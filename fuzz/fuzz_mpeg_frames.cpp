// Any bytes as an MP3 whose length is counted from its frames.
#include "base/MemoryStream.h"
#include "formats/mpeg/MpegAudioLength.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sonimage::base::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    const sonimage::formats::MpegAudioLength length = sonimage::formats::MeasureMpegAudio(stream);
    // Every counted frame holds at least a header's four bytes, and what sounds is part of it.
    if (length.Packets > size / 4 + 1 || length.AudioFrames > length.Packets)
        __builtin_trap();
    if (length.Found != (length.AudioFrames > 0) || (!length.Found && length.Reason.empty()))
        __builtin_trap();
    if (length.AudioEnd < 0 || length.AudioEnd > static_cast<int64_t>(size))
        __builtin_trap();
    if (length.Found && length.DurationMs() * int64_t(length.SampleRate) < int64_t(length.Samples) * 1000)
        __builtin_trap();
    // The runs hold every frame counted, and a walk that stopped says where, inside the audio.
    uint64_t frames = 0, played = 0;
    for (const auto& run : length.Runs) {
        frames += run.Frames;
        played += run.PlayedFrames;
    }
    if (frames != length.Packets || played != length.AudioFrames || length.StreamChanges != (length.Runs.size() > 1))
        __builtin_trap();
    if (length.Found && !length.ReachedEnd && (length.StoppedAt < 0 || length.StoppedAt >= length.AudioEnd))
        __builtin_trap();
    if (length.Found && (length.Summary().empty() || length.DurationUs() < length.DurationMs() * 1000 - 1000))
        __builtin_trap();
    return 0;
}
