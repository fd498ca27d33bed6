// Walks an MPEG audio file frame by frame. What counts as sound follows how decoders play
// such files: a leading Xing/Info/VBRI frame is a header, not sound; its LAME extension's
// encoder delay and padding are trimmed; its frame count is believed only where the frames
// agree with it (a file joined with cat keeps the first part's header); header frames
// further in are played as silence; each run of one rate is counted at that rate; damaged
// bytes between frames are passed over as a decoder resynchronises.
#include "formats/mpeg/MpegAudioLength.h"

#include "base/FileStream.h"
#include "formats/mpeg/MpegFrameHeader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sonimage::formats {

namespace {

// Forward reads through one window of the stream, refilled as the walk moves on, so the
// file is read once whatever its size.
class ForwardReader {
public:
    explicit ForwardReader(base::TStream& Stream) : FStream(Stream), FSize(Stream.Size()) {}

    int64_t Size() const { return FSize; }

    // Count bytes at Offset, or nullptr when they pass the end.
    const uint8_t* At(int64_t Offset, size_t Count)
    {
        if (Offset < 0 || Count > kWindow || Offset + static_cast<int64_t>(Count) > FSize)
            return nullptr;
        if (Offset < FStart || Offset + static_cast<int64_t>(Count) > FStart + static_cast<int64_t>(FBytes.size())) {
            // Keep a little before Offset: a resync looks back at most a frame's header.
            FStart = Offset;
            const int64_t want = std::min<int64_t>(kWindow, FSize - Offset);
            FBytes.resize(static_cast<size_t>(want));
            FStream.SetPosition(Offset);
            int64_t got = 0;
            while (got < want) {
                const int32_t n = FStream.Read(FBytes.data() + got, static_cast<int32_t>(want - got));
                if (n <= 0)
                    break;
                got += n;
            }
            FBytes.resize(static_cast<size_t>(got));
            if (got < static_cast<int64_t>(Count)) {
                FSize = Offset + got; // the stream ended early: take what it gave
                return nullptr;
            }
        }
        return FBytes.data() + (Offset - FStart);
    }

    bool Matches(int64_t Offset, const char* Text)
    {
        const size_t n = std::strlen(Text);
        const uint8_t* p = At(Offset, n);
        return p && std::memcmp(p, Text, n) == 0;
    }

private:
    static constexpr size_t kWindow = 1 << 20;
    base::TStream& FStream;
    int64_t FSize;
    int64_t FStart = 0;
    std::vector<uint8_t> FBytes;
};

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int64_t SynchSafe(const uint8_t* p)
{
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
        return -1;
    return (int64_t(p[0]) << 21) | (int64_t(p[1]) << 14) | (int64_t(p[2]) << 7) | p[3];
}

// Where the audio ends: before ID3v1, APE, Lyrics3 and appended ID3v2 tags, in any order.
int64_t AudioEndBeforeTrailers(ForwardReader& In)
{
    int64_t end = In.Size();
    for (int round = 0; round < 16; ++round) {
        if (end >= 128 && In.Matches(end - 128, "TAG")) {
            end -= 128;
            continue;
        }
        if (end >= 32 && In.Matches(end - 32, "APETAGEX")) {
            const uint8_t* footer = In.At(end - 32, 32);
            const int64_t tagBytes = LittleEndian32(footer + 12);
            const bool hasHeader = (LittleEndian32(footer + 20) & 0x80000000u) != 0;
            const int64_t total = tagBytes + (hasHeader ? 32 : 0);
            if (tagBytes >= 32 && total <= end) {
                end -= total;
                continue;
            }
        }
        if (end >= 15 && In.Matches(end - 9, "LYRICS200")) {
            const uint8_t* digits = In.At(end - 15, 6);
            int64_t size = 0;
            bool ok = true;
            for (int i = 0; i < 6; ++i) {
                ok = ok && digits[i] >= '0' && digits[i] <= '9';
                size = size * 10 + (digits[i] - '0');
            }
            if (ok && size + 15 <= end && In.Matches(end - 15 - size, "LYRICSBEGIN")) {
                end -= size + 15;
                continue;
            }
        }
        if (end >= 20 && In.Matches(end - 9, "LYRICSEND")) {
            // Lyrics3 v1 has no size: its start lies at most 5100 bytes of lyrics before.
            const int64_t from = std::max<int64_t>(0, end - 9 - 5100 - 11);
            int64_t begin = -1;
            for (int64_t at = end - 9 - 11; at >= from; --at)
                if (In.Matches(at, "LYRICSBEGIN")) {
                    begin = at;
                    break;
                }
            if (begin >= 0) {
                end = begin;
                continue;
            }
        }
        if (end >= 20 && In.Matches(end - 10, "3DI")) {
            const int64_t size = SynchSafe(In.At(end - 4, 4));
            if (size >= 0 && size + 20 <= end) {
                end -= size + 20;
                continue;
            }
        }
        break;
    }
    return end;
}

// Past every ID3v2 tag at the start (some files carry two).
int64_t AudioStartAfterTags(ForwardReader& In, int64_t End)
{
    int64_t pos = 0;
    while (pos + 10 <= End && In.Matches(pos, "ID3")) {
        const uint8_t* h = In.At(pos, 10);
        const int64_t size = SynchSafe(h + 6);
        if (size < 0 || h[3] == 0xFF || h[4] == 0xFF)
            break;
        pos += 10 + size + ((h[5] & 0x10) ? 10 : 0);
    }
    return std::min(pos, End);
}

std::optional<MpegFrameHeader> HeaderAt(ForwardReader& In, int64_t Offset, int64_t End)
{
    if (Offset + 4 > End)
        return std::nullopt;
    const uint8_t* p = In.At(Offset, 4);
    return p ? DecodeMpegFrameHeader(p) : std::nullopt;
}

// A frame here that two more of the same stream follow (or that the audio's end follows):
// a single sync pattern inside damaged data is not taken for a frame.
bool RunStartsAt(ForwardReader& In, int64_t Offset, int64_t End)
{
    int64_t at = Offset;
    std::optional<MpegFrameHeader> first;
    for (int n = 0; n < 3; ++n) {
        if (at == End && n > 0)
            return true;
        const auto h = HeaderAt(In, at, End);
        if (!h || (first && !h->SameStream(*first)))
            return false;
        if (!first)
            first = h;
        at += h->FrameBytes;
        if (at > End)
            return n > 0; // a cut last frame closes a run of at least two
    }
    return true;
}

int64_t FindRun(ForwardReader& In, int64_t From, int64_t End)
{
    for (int64_t at = From; at + 4 <= End; ++at) {
        const uint8_t* p = In.At(at, 2);
        if (!p)
            break;
        if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && RunStartsAt(In, at, End))
            return at;
    }
    return -1;
}

// The first frame a decoder plays from From on: a frame whose neighbour repeats its flags.
// One that differs (ffmpeg's own header frame lacks the "original" flag of its audio frames)
// is passed over as junk.
int64_t FirstPlayedFrame(ForwardReader& In, int64_t From, int64_t End)
{
    for (int64_t at = From;; ++at) {
        at = FindRun(In, at, End);
        if (at < 0)
            return -1;
        const MpegFrameHeader h = *HeaderAt(In, at, End);
        const auto next = HeaderAt(In, at + h.FrameBytes, End);
        if (!next || h.AgreesWithNext(*next))
            return at;
    }
}

bool AllZero(ForwardReader& In, int64_t From, int64_t To)
{
    constexpr int64_t kChunk = 4096;
    for (int64_t at = From; at < To; at += kChunk) {
        const size_t n = static_cast<size_t>(std::min(kChunk, To - at));
        const uint8_t* p = In.At(at, n);
        if (!p || std::any_of(p, p + n, [](uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

// Where a Xing/Info tag stands in this frame: after the header and the side information.
// A CRC between them does not move it; encoders and decoders both leave it out of the count.
int64_t XingOffset(const MpegFrameHeader& h)
{
    const int64_t sideInfo = h.Version == 1 ? (h.Mono ? 17 : 32) : (h.Mono ? 9 : 17);
    return 4 + sideInfo;
}

bool IsXingFrame(ForwardReader& In, int64_t Frame, const MpegFrameHeader& h)
{
    const int64_t at = Frame + XingOffset(h);
    return at + 4 <= Frame + h.FrameBytes && (In.Matches(at, "Xing") || In.Matches(at, "Info"));
}

bool IsEncoderName(const uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z') || (p[i] >= '0' && p[i] <= '9') ||
              p[i] == '.'))
            return false;
    return true;
}

// The leading header frame's fields: frame count, and the LAME extension's delay and padding.
void ReadInfoFrame(ForwardReader& In, int64_t Frame, const MpegFrameHeader& h, MpegAudioLength& Out)
{
    const int64_t frameEnd = Frame + h.FrameBytes;
    if (IsXingFrame(In, Frame, h)) {
        Out.HasInfoFrame = true;
        const int64_t xing = Frame + XingOffset(h);
        const uint8_t* flagBytes = In.At(xing + 4, 4);
        if (!flagBytes || xing + 8 > frameEnd)
            return;
        const uint32_t flags = BigEndian32(flagBytes);
        int64_t at = xing + 8;
        if (flags & 1) {
            if (const uint8_t* p = In.At(at, 4); p && at + 4 <= frameEnd)
                Out.HeaderFrameCount = BigEndian32(p);
            at += 4;
        }
        at += ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
        // The extension: a 9-byte encoder name, then 12 bytes, then delay and padding in 24 bits.
        if (at + 24 <= frameEnd) {
            const uint8_t* ext = In.At(at, 24);
            if (ext && IsEncoderName(ext)) {
                Out.EncoderDelay = (uint32_t(ext[21]) << 4) | (ext[22] >> 4);
                Out.EncoderPadding = (uint32_t(ext[22] & 0x0F) << 8) | ext[23];
            }
        }
        return;
    }
    // VBRI stands 32 bytes after the header whatever the channel mode.
    if (Frame + 36 + 18 <= frameEnd && In.Matches(Frame + 36, "VBRI")) {
        Out.HasInfoFrame = true;
        if (const uint8_t* p = In.At(Frame + 36 + 14, 4))
            Out.HeaderFrameCount = BigEndian32(p);
    }
}

bool InRun(const MpegFrameHeader& h, const MpegAudioRun& Run)
{
    return h.Version == Run.Version && h.Layer == Run.Layer && h.SampleRate == Run.SampleRate && h.Mono == Run.Mono;
}

uint64_t CeilDiv(uint64_t A, uint64_t B)
{
    return (A + B - 1) / B;
}

// Every MPEG audio rate divides this, so runs at different rates add up exactly in its ticks.
constexpr uint64_t kTicksPerSecond = 14112000;

} // namespace

int64_t MpegAudioLength::DurationMs() const
{
    if (SampleRate == 0)
        return 0;
    return static_cast<int64_t>(CeilDiv(Samples * 1000, SampleRate));
}

int64_t MpegAudioLength::DurationUs() const
{
    if (SampleRate == 0)
        return 0;
    return static_cast<int64_t>(CeilDiv(Samples * 1000000, SampleRate));
}

int64_t MpegAudioLength::CopyEndMs() const
{
    if (SampleRate == 0)
        return 0;
    if (Runs.size() <= 1) {
        const uint64_t end = Packets * SamplesPerFrame;
        return end <= StartTrim ? 0 : static_cast<int64_t>(CeilDiv((end - StartTrim) * 1000, SampleRate));
    }
    uint64_t ticks = 0;
    for (const MpegAudioRun& run : Runs)
        ticks += run.Frames * run.SamplesPerFrame * (kTicksPerSecond / run.SampleRate);
    const uint64_t trim = StartTrim * (kTicksPerSecond / SampleRate);
    return ticks <= trim ? 0 : static_cast<int64_t>(CeilDiv((ticks - trim) * 1000, kTicksPerSecond));
}

std::string MpegAudioLength::Summary() const
{
    std::string text;
    for (const MpegAudioRun& run : Runs) {
        if (!text.empty())
            text += ", then ";
        text += std::to_string(run.Frames) + (run.Layer == 3 ? "" : run.Layer == 2 ? " layer II" : " layer I") +
                " frames at " + std::to_string(run.SampleRate) + " Hz " + (run.Mono ? "mono" : "stereo");
    }
    if (!Found && !Reason.empty())
        text += (text.empty() ? "" : ": ") + Reason;
    if (Found && !ReachedEnd)
        text += "; stopped at byte " + std::to_string(StoppedAt) + " of " + std::to_string(AudioEnd) +
                ": no further MPEG frames";
    return text;
}

MpegAudioLength MeasureMpegAudio(base::TStream& Stream)
{
    MpegAudioLength out;
    ForwardReader in(Stream);
    out.AudioEnd = AudioEndBeforeTrailers(in);
    const int64_t end = out.AudioEnd;
    const int64_t start = AudioStartAfterTags(in, end);
    const int64_t first = FindRun(in, start, end);
    if (first < 0) {
        out.Reason = "no MPEG audio frames found";
        return out;
    }
    // Decoders look for the header frame only where the audio starts: behind junk it is
    // played as an ordinary (silent) frame and its delay and padding are not applied.
    const MpegFrameHeader firstHeader = *HeaderAt(in, first, end);
    if (first == start)
        ReadInfoFrame(in, first, firstHeader, out);
    const int64_t from = out.HasInfoFrame ? first + firstHeader.FrameBytes : start;
    const int64_t played = FirstPlayedFrame(in, from, end);
    out.FirstFrameOffset = out.HasInfoFrame ? first : played;
    out.JunkBytes = played < 0 ? 0 : played - from;

    // Every frame is played, a change of rate or channels starts a run of its own; only
    // the frame right after damaged bytes is lost by the decoder.
    int64_t at = played < 0 ? end : played;
    bool afterDamage = false;
    while (at < end) {
        auto h = HeaderAt(in, at, end);
        const bool inRun = h && !out.Runs.empty() && InRun(*h, out.Runs.back());
        if (!inRun && !(h && RunStartsAt(in, at, end))) {
            const int64_t next = FindRun(in, at + 1, end);
            if (next < 0)
                break;
            afterDamage = afterDamage || !AllZero(in, at, next);
            out.ResyncedBytes += static_cast<uint64_t>(next - at);
            at = next;
            h = HeaderAt(in, at, end);
        }
        if (out.Runs.empty() || !InRun(*h, out.Runs.back())) {
            MpegAudioRun run;
            run.Version = h->Version;
            run.Layer = h->Layer;
            run.SampleRate = h->SampleRate;
            run.SamplesPerFrame = h->SamplesPerFrame;
            run.Mono = h->Mono;
            run.Offset = at;
            out.Runs.push_back(run);
        }
        MpegAudioRun& run = out.Runs.back();
        ++run.Frames;
        // A frame cut off by the end of the file is still decoded, as far as it goes.
        if (!afterDamage)
            ++run.PlayedFrames;
        afterDamage = false;
        at += h->FrameBytes;
    }
    out.ReachedEnd = at >= end || AllZero(in, at, end);
    if (!out.ReachedEnd)
        out.StoppedAt = at;
    for (const MpegAudioRun& run : out.Runs) {
        out.Packets += run.Frames;
        out.AudioFrames += run.PlayedFrames;
    }
    if (out.Runs.empty()) {
        out.SampleRate = firstHeader.SampleRate;
        out.SamplesPerFrame = firstHeader.SamplesPerFrame;
    } else {
        out.SampleRate = out.Runs.front().SampleRate;
        out.SamplesPerFrame = out.Runs.front().SamplesPerFrame;
    }
    if (out.AudioFrames == 0) {
        out.Reason = "no MPEG audio frames found";
        return out;
    }
    out.Found = true;
    out.StreamChanges = out.Runs.size() > 1;

    out.HeaderFrameCountAgrees = out.HeaderFrameCount && *out.HeaderFrameCount == out.Packets;
    uint64_t endTrim = 0;
    if (out.EncoderDelay) {
        out.StartTrim = *out.EncoderDelay + kMpegDecoderDelay;
        // The padding counts the decoder's delay in; it is trimmed at the end the header names.
        if (out.HeaderFrameCountAgrees && *out.EncoderPadding > kMpegDecoderDelay)
            endTrim = *out.EncoderPadding - kMpegDecoderDelay;
    }
    // The delay is trimmed from the first run, the padding from the last.
    std::vector<uint64_t> samples;
    for (const MpegAudioRun& run : out.Runs)
        samples.push_back(run.PlayedFrames * run.SamplesPerFrame);
    samples.front() -= std::min(samples.front(), out.StartTrim);
    samples.back() -= std::min(samples.back(), endTrim);
    if (!out.StreamChanges) {
        out.Samples = samples.front();
    } else {
        uint64_t ticks = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            ticks += samples[i] * (kTicksPerSecond / out.Runs[i].SampleRate);
        out.Samples = CeilDiv(ticks, kTicksPerSecond / out.SampleRate);
    }
    return out;
}

MpegAudioLength MeasureMpegAudioFile(const std::filesystem::path& FileName)
{
    try {
        base::TFileStream file(FileName, base::fmOpenRead | base::fmShareDenyNone);
        return MeasureMpegAudio(file);
    } catch (const std::exception& e) {
        MpegAudioLength out;
        out.Reason = e.what();
        return out;
    }
}

} // namespace sonimage::formats
