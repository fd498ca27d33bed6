// The first MPEG audio frame after the tag and its Xing/Info or VBRI header. Nothing here
// may fail a load: every value is taken as found, and zero rates give zero results.
#include "formats/id3v2/ExtendedX87.h"
#include "formats/id3v2/ID3v2Library.h"
#include "formats/mpeg/MpegFrameHeader.h"

#include <cstring>

namespace sonimage::formats {

using namespace id3v2;

namespace {

// Accepts a fixed list instead of any byte with the sync bits set. 0xFB is MPEG-1 Layer III
// without CRC, 0xF3 the same for MPEG-2 and 0xE3 for MPEG-2.5.
bool IsSecondSyncByte(uint8_t b)
{
    switch (b) {
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xF2: case 0xF3: case 0xE3:
        return true;
    default:
        return false;
    }
}

} // namespace

void TID3v2Tag::AudioAttributesAfterTag(base::TStream& Stream)
{
    bool found = false;
    // Looks at 33 positions at most, so a stream that is not MPEG is given up quickly.
    for (int i = 0; i < 33 && !found; ++i) {
        uint8_t b = 0;
        ReadZeroFilled(Stream, &b, 1);
        if (b != 0xFF)
            continue;
        ReadZeroFilled(Stream, &b, 1);
        if (IsSecondSyncByte(b)) {
            // Steps back over both sync bytes, since ParseMPEGHeader takes the current position as
            // the start of the frame.
            Stream.Seek(-2, base::soCurrent);
            found = true;
        }
    }
    if (!found)
        return;
    // Set before the option is tested: the file type is recorded even when attributes are not
    // wanted.
    FSourceFileType = sftMPEG;
    if (!ParseAudioAttributes)
        return;
    const MpegFrameHeader header = ParseMPEGHeader(Stream);
    BitRate = static_cast<int32_t>(MPEGInfo.BitRate);
    try {
        // If this throws, the values of the frame header remain and the calculation below goes on
        // with them.
        ParseVBRHeader(Stream, header);
    } catch (...) {
    }
    const uint32_t spf = header.SamplesPerFrame;
    // The header gives the exact length: 1000 frames of 1152 samples at 44100 Hz last 26.12 s, and
    // 418,000 bytes over that time average 128 kbit/s, which replaces the rate of the first frame.
    if (MPEGInfo.VBR && MPEGInfo.FrameCount > 0 && MPEGInfo.SampleRate > 0) {
        SampleCount = MPEGInfo.FrameCount * spf;
        FPlayTime = double(SampleCount) / MPEGInfo.SampleRate;
        if (FPlayTime > 0 && MPEGInfo.Bytes > 0)
            BitRate = static_cast<int32_t>(TExtendedX87(MPEGInfo.Bytes * 8.0 / FPlayTime / 1000.0).Round());
    } else if (MPEGInfo.BitRate > 0) {
        // Without a frame count the first frame's rate is taken for the whole file: 1,600,000
        // bytes at 128 kbit/s are 100 s, or 4,410,000 samples at 44100 Hz.
        const int64_t audioBytes = FFileSize - MPEGInfo.Position;
        FPlayTime = audioBytes > 0 ? audioBytes * 8.0 / (MPEGInfo.BitRate * 1000.0) : 0;
        SampleCount = TExtendedX87(FPlayTime * MPEGInfo.SampleRate).Trunc();
    }
}

MpegFrameHeader TID3v2Tag::ParseMPEGHeader(base::TStream& Stream)
{
    static constexpr TMPEGChannelMode kChannelModes[4] = {tmpegcmStereo, tmpegcmJointStereo, tmpegcmDualChannel,
                                                          tmpegcmMono};
    static constexpr TMPEGModeExtension kModeExtensions[4] = {tmpegmeNone, tmpegmeIntensity, tmpegmeMS,
                                                              tmpegmeIntensityMS};
    static constexpr TMPEGEmphasis kEmphases[4] = {tmpegeNo, tmpege5015, tmpegeUnknown, tmpegeCCITJ17};
    TMPEGHeader& h = MPEGInfo;
    // Clears VBR, FrameCount, Bytes and Quality from an earlier load; ParseVBRHeader sets them
    // only when it finds a header.
    h = TMPEGHeader{};
    h.Position = Stream.Position();
    uint8_t b[4];
    ReadZeroFilled(Stream, b, 4);
    // Leaves the stream on the frame, so the header is only peeked at.
    Stream.SetPosition(h.Position);
    h.Header = DecodeBigEndian32(b);
    const MpegFrameHeader f = DecodeMpegFrameFields(b);
    h.FrameSize = f.FrameBytes;
    // The decoder writes version 2.5 as 25.
    h.Version = f.Version == 1 ? tmpegv1 : f.Version == 2 ? tmpegv2 : f.Version == 25 ? tmpegv25 : tmpegvUnknown;
    h.Layer = f.Layer == 1 ? tmpegl1 : f.Layer == 2 ? tmpegl2 : f.Layer == 3 ? tmpegl3 : tmpeglUnknown;
    h.CRC = f.Crc;
    h.BitRate = f.BitRate;
    h.SampleRate = f.SampleRate;
    h.Padding = f.Padding;
    h.PrivateBit = f.PrivateBit;
    // Index and table follow the bit values of the MPEG header, so the order of the tables must
    // not change.
    h.ChannelMode = kChannelModes[f.ChannelMode];
    // The extension bits have a meaning in joint stereo only.
    h.ModeExtension = h.ChannelMode == tmpegcmJointStereo ? kModeExtensions[f.ModeExtension] : tmpegmeNone;
    h.Copyrighted = f.Copyright;
    h.Original = f.Original;
    h.Emphasis = kEmphases[f.Emphasis];
    return f;
}

void TID3v2Tag::ParseVBRHeader(base::TStream& Stream, const MpegFrameHeader& Header)
{
    TMPEGHeader& h = MPEGInfo;
    if (h.Layer == tmpeglUnknown || h.Version == tmpegvUnknown)
        return;
    // The header sits where the audio data of the frame would begin: for MPEG-1 Layer III stereo
    // without CRC that is 4 + 0 + 32 = 36 bytes into the frame.
    const int64_t xingAt = h.Position + 4 + (h.CRC ? 2 : 0) + Header.SideInfoBytes();
    // Room for the largest layout: 8 bytes of ID and flags, two counts of 4, a table of 100 and a
    // quality of 4.
    uint8_t b[120];
    Stream.SetPosition(xingAt);
    ReadZeroFilled(Stream, b, 120);
    if (std::memcmp(b, "Xing", 4) == 0 || std::memcmp(b, "Info", 4) == 0) {
        // Also set for "Info", which encoders write into constant-rate files. The flag tells
        // AudioAttributesAfterTag that a frame count may be present.
        h.VBR = true;
        const uint32_t flags = DecodeBigEndian32(b + 4);
        int offset = 8;
        // Each flag says whether its field is there, and absent fields take no space. With all
        // four set, quality is at offset 116; with only frames and quality, at 12.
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
        // The VBRI fields have fixed places, unlike the optional ones above.
        h.Quality = (b[8] << 8) | b[9];
        h.Bytes = DecodeBigEndian32(b + 10);
        h.FrameCount = DecodeBigEndian32(b + 14);
    }
    Stream.SetPosition(h.Position);
}

} // namespace sonimage::formats
