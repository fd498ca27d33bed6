#include "formats/mpeg/MpegFrameHeader.h"

namespace sonimage::formats {

std::optional<MpegFrameHeader> DecodeMpegFrameHeader(const uint8_t* Bytes)
{
    if (Bytes[0] != 0xFF || (Bytes[1] & 0xE0) != 0xE0)
        return std::nullopt;
    MpegFrameHeader h;
    switch ((Bytes[1] >> 3) & 3) {
    case 0: h.Version = 25; break;
    case 2: h.Version = 2; break;
    case 3: h.Version = 1; break;
    default: return std::nullopt;
    }
    const int layerBits = (Bytes[1] >> 1) & 3;
    if (layerBits == 0)
        return std::nullopt;
    h.Layer = 4 - layerBits;
    h.Crc = (Bytes[1] & 1) == 0;
    const int bitRateIndex = Bytes[2] >> 4;
    const int rateIndex = (Bytes[2] >> 2) & 3;
    if (bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    const int table = h.Version == 1 ? h.Layer - 1 : (h.Layer == 1 ? 3 : 4);
    h.BitRate = kMpegBitRates[table][bitRateIndex];
    h.SampleRate = kMpegSampleRates[h.Version == 1 ? 0 : h.Version == 2 ? 1 : 2][rateIndex];
    const uint32_t padding = (Bytes[2] >> 1) & 1;
    h.ChannelMode = Bytes[3] >> 6;
    h.Mono = h.ChannelMode == 3;
    h.Copyright = (Bytes[3] & 8) != 0;
    h.Original = (Bytes[3] & 4) != 0;
    h.Emphasis = Bytes[3] & 3;
    const uint32_t bitsPerSecond = h.BitRate * 1000;
    if (h.Layer == 1) {
        h.SamplesPerFrame = 384;
        h.FrameBytes = (12 * bitsPerSecond / h.SampleRate + padding) * 4;
    } else if (h.Layer == 3 && h.Version != 1) {
        h.SamplesPerFrame = 576;
        h.FrameBytes = 72 * bitsPerSecond / h.SampleRate + padding;
    } else {
        h.SamplesPerFrame = 1152;
        h.FrameBytes = 144 * bitsPerSecond / h.SampleRate + padding;
    }
    return h;
}

} // namespace sonimage::formats
