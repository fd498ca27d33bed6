// The first MPEG audio frame after the tag and its Xing/Info or VBRI header. Nothing here
// may fail a load: every value is taken as found, and zero rates give zero results.
#include "formats/id3v2/ExtendedX87.h"
#include "formats/id3v2/ID3v2Library.h"
#include "formats/mpeg/MpegFrameHeader.h"

#include <cstring>

namespace sonimage::formats {

using namespace id3v2;

namespace {

bool IsSecondSyncByte(uint8_t b)
{
    switch (b) {
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xF2: case 0xF3: case 0xE3:
        return true;
    default:
        return false;
    }
}

uint32_t SamplesPerFrame(const TMPEGHeader& h)
{
    if (h.Layer == tmpegl1)
        return 384;
    if (h.Layer == tmpegl3 && h.Version != tmpegv1)
        return 576;
    return h.Layer == tmpeglUnknown ? 0 : 1152;
}

} // namespace

void TID3v2Tag::AudioAttributesAfterTag(base::TStream& Stream)
{
    bool found = false;
    for (int i = 0; i < 33 && !found; ++i) {
        uint8_t b = 0;
        ReadZeroFilled(Stream, &b, 1);
        if (b != 0xFF)
            continue;
        ReadZeroFilled(Stream, &b, 1);
        if (IsSecondSyncByte(b)) {
            Stream.Seek(-2, base::soCurrent);
            found = true;
        }
    }
    if (!found)
        return;
    FSourceFileType = sftMPEG;
    if (!ParseAudioAttributes)
        return;
    ParseMPEGHeader(Stream);
    BitRate = static_cast<int32_t>(MPEGInfo.BitRate);
    try {
        ParseVBRHeader(Stream);
    } catch (...) {
    }
    const uint32_t spf = SamplesPerFrame(MPEGInfo);
    if (MPEGInfo.VBR && MPEGInfo.FrameCount > 0 && MPEGInfo.SampleRate > 0) {
        SampleCount = MPEGInfo.FrameCount * spf;
        FPlayTime = double(SampleCount) / MPEGInfo.SampleRate;
        if (FPlayTime > 0 && MPEGInfo.Bytes > 0)
            BitRate = static_cast<int32_t>(TExtendedX87(MPEGInfo.Bytes * 8.0 / FPlayTime / 1000.0).Round());
    } else if (MPEGInfo.BitRate > 0) {
        const int64_t audioBytes = FFileSize - MPEGInfo.Position;
        FPlayTime = audioBytes > 0 ? audioBytes * 8.0 / (MPEGInfo.BitRate * 1000.0) : 0;
        SampleCount = TExtendedX87(FPlayTime * MPEGInfo.SampleRate).Trunc();
    }
}

void TID3v2Tag::ParseMPEGHeader(base::TStream& Stream)
{
    TMPEGHeader& h = MPEGInfo;
    h = TMPEGHeader{};
    h.Position = Stream.Position();
    uint8_t b[4];
    ReadZeroFilled(Stream, b, 4);
    Stream.SetPosition(h.Position);
    h.Header = DecodeBigEndian32(b);
    const uint32_t x = h.Header;
    switch ((x >> 19) & 3) {
    case 0: h.Version = tmpegv25; break;
    case 2: h.Version = tmpegv2; break;
    case 3: h.Version = tmpegv1; break;
    default: h.Version = tmpegvUnknown; break;
    }
    switch ((x >> 17) & 3) {
    case 1: h.Layer = tmpegl3; break;
    case 2: h.Layer = tmpegl2; break;
    case 3: h.Layer = tmpegl1; break;
    default: h.Layer = tmpeglUnknown; break;
    }
    h.CRC = ((x >> 16) & 1) == 0;
    const uint32_t bitRateIndex = (x >> 12) & 0xF;
    const uint32_t sampleRateIndex = (x >> 10) & 3;
    if (h.Version != tmpegvUnknown && h.Layer != tmpeglUnknown) {
        int table;
        if (h.Version == tmpegv1)
            table = h.Layer == tmpegl1 ? 0 : h.Layer == tmpegl2 ? 1 : 2;
        else
            table = h.Layer == tmpegl1 ? 3 : 4;
        h.BitRate = kMpegBitRates[table][bitRateIndex];
    }
    if (h.Version != tmpegvUnknown && sampleRateIndex < 3) {
        const int row = h.Version == tmpegv1 ? 0 : h.Version == tmpegv2 ? 1 : 2;
        h.SampleRate = kMpegSampleRates[row][sampleRateIndex];
    }
    h.Padding = (x >> 9) & 1;
    h._Private = (x >> 8) & 1;
    switch ((x >> 6) & 3) {
    case 0: h.ChannelMode = tmpegcmStereo; break;
    case 1: h.ChannelMode = tmpegcmJointStereo; break;
    case 2: h.ChannelMode = tmpegcmDualChannel; break;
    default: h.ChannelMode = tmpegcmMono; break;
    }
    if (h.ChannelMode == tmpegcmJointStereo) {
        static constexpr TMPEGModeExtension kExt[4] = {tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS};
        h.ModeExtension = kExt[(x >> 4) & 3];
    } else {
        h.ModeExtension = tmpegmeNone;
    }
    h.Copyrighted = (x >> 3) & 1;
    h.Original = (x >> 2) & 1;
    static constexpr TMPEGEmphasis kEmphasis[4] = {tmpegeNo, tmpege5015, tmpegeUnknown, tmpegeCCITJ17};
    h.Emphasis = kEmphasis[x & 3];
    if (h.BitRate > 0 && h.SampleRate > 0) {
        const double pad = h.Padding ? 1 : 0;
        double length;
        if (h.Layer == tmpegl1)
            length = (12.0 * h.BitRate * 1000.0 / h.SampleRate + pad) * 4.0;
        else if (h.Layer == tmpegl3 && h.Version != tmpegv1)
            length = 72.0 * h.BitRate * 1000.0 / h.SampleRate + pad;
        else
            length = 144.0 * h.BitRate * 1000.0 / h.SampleRate + pad;
        h.FrameSize = static_cast<uint32_t>(TExtendedX87(length).Trunc());
    }
}

void TID3v2Tag::ParseVBRHeader(base::TStream& Stream)
{
    TMPEGHeader& h = MPEGInfo;
    if (h.Layer == tmpeglUnknown || h.Version == tmpegvUnknown)
        return;
    // The side information that precedes a Xing/Info header.
    const bool mono = h.ChannelMode == tmpegcmMono;
    int64_t sideInfo = h.Version == tmpegv1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const int64_t xingAt = h.Position + 4 + (h.CRC ? 2 : 0) + sideInfo;
    uint8_t b[120];
    Stream.SetPosition(xingAt);
    ReadZeroFilled(Stream, b, 120);
    if (std::memcmp(b, "Xing", 4) == 0 || std::memcmp(b, "Info", 4) == 0) {
        h.VBR = true;
        const uint32_t flags = DecodeBigEndian32(b + 4);
        int offset = 8;
        if (flags & 1) {
            h.FrameCount = DecodeBigEndian32(b + offset);
            offset += 4;
        }
        if (flags & 2) {
            h.Bytes = DecodeBigEndian32(b + offset);
            offset += 4;
        }
        if (flags & 4)
            offset += 100;
        if (flags & 8)
            h.Quality = static_cast<int32_t>(DecodeBigEndian32(b + offset));
        Stream.SetPosition(h.Position);
        return;
    }
    // VBRI stands 32 bytes after the 4-byte frame header, whatever the channel mode.
    Stream.SetPosition(h.Position + 36);
    ReadZeroFilled(Stream, b, 18);
    if (std::memcmp(b, "VBRI", 4) == 0) {
        h.VBR = true;
        h.Quality = (b[8] << 8) | b[9];
        h.Bytes = DecodeBigEndian32(b + 10);
        h.FrameCount = DecodeBigEndian32(b + 14);
    }
    Stream.SetPosition(h.Position);
}

} // namespace sonimage::formats
