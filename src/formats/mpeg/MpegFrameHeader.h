#pragma once
// The four bytes that open every MPEG audio frame: their tables and their meaning. Shared by
// the tag reader's first-frame probe and the frame walk that measures a song.
#include <cstdint>
#include <optional>

namespace sonimage::formats {

// Every field of a frame header. A reserved version or layer reads as 0, and so does a bit
// rate or sample rate whose index is reserved (or, for the bit rate, free format).
struct MpegFrameHeader {
    int Version = 0;   // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int Layer = 0;     // 1, 2 or 3
    bool Crc = false;  // a 16-bit CRC follows the header
    uint32_t BitRate = 0;    // kbit/s
    uint32_t SampleRate = 0; // Hz
    bool Padding = false;
    bool PrivateBit = false;
    bool Mono = false;
    uint32_t FrameBytes = 0;      // the whole frame, header included; 0 while a rate is unknown
    uint32_t SamplesPerFrame = 0; // per channel; 0 while the layer is unknown
    // The last byte's fields that every frame of one encode repeats.
    int ChannelMode = 0;   // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int ModeExtension = 0; // joint stereo's coding: bit 0 intensity, bit 1 mid/side (layer III)
    bool Copyright = false;
    bool Original = false;
    int Emphasis = 0; // 0 none, 1 50/15 µs, 2 reserved, 3 CCITT J.17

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
    // The side information that follows the header (and its CRC): a Xing/Info tag stands
    // right behind it.
    int SideInfoBytes() const { return Version == 1 ? (Mono ? 17 : 32) : (Mono ? 9 : 17); }
};

// Whatever the four bytes say, taken as found: the sync is not checked and nothing is
// refused. For a reader that reports the fields of what it takes for a header.
MpegFrameHeader DecodeMpegFrameFields(const uint8_t* Bytes);

// The header the four bytes hold, or nothing when they are not one: no sync, a reserved
// version, layer or rate, or the free-format and forbidden bit-rate indexes (their frame
// length cannot be told from the header).
std::optional<MpegFrameHeader> DecodeMpegFrameHeader(const uint8_t* Bytes);

} // namespace sonimage::formats
