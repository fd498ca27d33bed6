/*
 * Turns the four header bytes of an MPEG audio frame into its fields, its length in bytes and its
 * sample count. DecodeMpegFrameFields does the bit work and leaves 0 where a version, layer or
 * rate does not resolve. DecodeMpegFrameHeader checks the sync bits first, then calls it and turns
 * those zeros into a refusal. No state is kept between calls, and the caller must supply four
 * readable bytes.
 */
#include "formats/mpeg/MpegFrameHeader.h"

namespace sonimage::formats {

namespace {

// kbit/s by [table][index]: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I; MPEG-2/2.5 layers II, III.
constexpr uint16_t kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Hz by [MPEG-1, MPEG-2, MPEG-2.5][index].
constexpr uint32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

} // namespace

MpegFrameHeader DecodeMpegFrameFields(const uint8_t* Bytes)
{
    MpegFrameHeader h;
    switch ((Bytes[1] >> 3) & 3) {
    case 0: h.Version = 25; break;
    case 2: h.Version = 2; break;
    case 3: h.Version = 1; break;
    default: break;
    }
    const int layerBits = (Bytes[1] >> 1) & 3;
    // The bits count down: 3 is layer I, 1 is layer III.
    h.Layer = layerBits == 0 ? 0 : 4 - layerBits;
    h.Crc = (Bytes[1] & 1) == 0;
    const int bitRateIndex = Bytes[2] >> 4;
    const int rateIndex = (Bytes[2] >> 2) & 3;
    if (h.Version != 0 && h.Layer != 0) {
        const int table = h.Version == 1 ? h.Layer - 1 : (h.Layer == 1 ? 3 : 4);
        h.BitRate = kBitRates[table][bitRateIndex];
    }
    // Index 3 is reserved and would read past the three-entry row.
    if (h.Version != 0 && rateIndex < 3)
        h.SampleRate = kSampleRates[h.Version == 1 ? 0 : h.Version == 2 ? 1 : 2][rateIndex];
    h.Padding = (Bytes[2] >> 1) & 1;
    h.PrivateBit = Bytes[2] & 1;
    h.ChannelMode = Bytes[3] >> 6;
    h.Mono = h.ChannelMode == 3;
    h.ModeExtension = (Bytes[3] >> 4) & 3;
    h.Copyright = (Bytes[3] & 8) != 0;
    h.Original = (Bytes[3] & 4) != 0;
    h.Emphasis = Bytes[3] & 3;
    if (h.Layer == 1)
        h.SamplesPerFrame = 384;
    else if (h.Layer == 3 && h.Version != 1)
        h.SamplesPerFrame = 576;
    else if (h.Layer != 0)
        h.SamplesPerFrame = 1152;
    if (h.BitRate > 0 && h.SampleRate > 0) {
        // Example: bytes FF FB 90 00 give MPEG-1 layer III, 128 kbit/s and 44100 Hz, so 1152 / 8 *
        // 128000 / 44100 = 417 bytes, or 418 with padding. The largest product stays well within
        // 32 bits.
        const uint32_t bitsPerSecond = h.BitRate * 1000;
        const uint32_t padding = h.Padding ? 1 : 0;
        // Layer I counts in 4-byte slots, the others in bytes: a frame's samples at the bit rate.
        if (h.Layer == 1)
            h.FrameBytes = (12 * bitsPerSecond / h.SampleRate + padding) * 4;
        else
            h.FrameBytes = h.SamplesPerFrame / 8 * bitsPerSecond / h.SampleRate + padding;
    }
    return h;
}

std::optional<MpegFrameHeader> DecodeMpegFrameHeader(const uint8_t* Bytes)
{
    if (Bytes[0] != 0xFF || (Bytes[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const MpegFrameHeader h = DecodeMpegFrameFields(Bytes);
    // With both rates known FrameBytes is set too, so an accepted header has a length to step by.
    if (h.Version == 0 || h.Layer == 0 || h.BitRate == 0 || h.SampleRate == 0)
        return std::nullopt;
    return h;
}

} // namespace sonimage::formats
