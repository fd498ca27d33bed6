#pragma once
// The four bytes that open every MPEG audio frame: their tables and their meaning. Shared by
// the tag reader's first-frame probe and the frame walk that measures a song.
#include <cstdint>
#include <optional>

namespace sonimage::formats {

// kbit/s by [table][index]: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I; MPEG-2/2.5 layers II, III.
inline constexpr uint16_t kMpegBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Hz by [MPEG-1, MPEG-2, MPEG-2.5][index].
inline constexpr uint32_t kMpegSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

struct MpegFrameHeader {
    int Version = 0;   // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int Layer = 0;     // 1, 2 or 3
    uint32_t BitRate = 0;    // kbit/s
    uint32_t SampleRate = 0; // Hz
    bool Mono = false;
    bool Crc = false;
    uint32_t FrameBytes = 0;      // the whole frame, header included
    uint32_t SamplesPerFrame = 0; // per channel
    // The last byte's fields that every frame of one encode repeats.
    int ChannelMode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool Copyright = false;
    bool Original = false;
    int Emphasis = 0;

    // Frames of one stream agree on these; a header that differs is not part of it.
    bool SameStream(const MpegFrameHeader& Other) const
    {
        return Version == Other.Version && Layer == Other.Layer && SampleRate == Other.SampleRate &&
               Mono == Other.Mono;
    }
    // A decoder looking for the first frame takes one only where the next frame repeats
    // these as well; a frame whose flags differ from its neighbour's is passed over.
    bool AgreesWithNext(const MpegFrameHeader& Next) const
    {
        return SameStream(Next) && ChannelMode == Next.ChannelMode && Copyright == Next.Copyright &&
               Original == Next.Original && Emphasis == Next.Emphasis;
    }
};

// The header the four bytes hold, or nothing when they are not one: no sync, a reserved
// version, layer or rate, or the free-format and forbidden bit-rate indexes (their frame
// length cannot be told from the header).
std::optional<MpegFrameHeader> DecodeMpegFrameHeader(const uint8_t* Bytes);

} // namespace sonimage::formats
