// ID3v2 tags inside WAV, RF64, AIFF/AIFC, DSF and DFF files: for each container a test, an
// attribute reader and a search for the tag chunk. Searches read chunk headers only and
// skip bodies by seeking; a chunk size beyond the end of the stream ends the walk.
#include "formats/id3v2/ExtendedX87.h"
#include "formats/id3v2/ID3v2Library.h"

#include "base/FileStream.h"
#include "base/TextCodecs.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace sonimage::formats {

using namespace id3v2;

namespace {

uint64_t ReadLE(base::TStream& s, int n)
{
    // n may be at most 8, the size of the buffer. The stream moves on by the bytes read, which the
    // parsers below also use to step over fields.
    uint8_t b[8];
    ReadZeroFilled(s, b, n);
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

uint64_t ReadBE(base::TStream& s, int n)
{
    uint8_t b[8];
    ReadZeroFilled(s, b, n);
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[i];
    return v;
}

std::string ReadID(base::TStream& s)
{
    char id[4];
    ReadZeroFilled(s, id, 4);
    // The explicit length keeps zero bytes, and spaces count: "fmt " and "DSD " are compared with
    // all four characters.
    return std::string(id, 4);
}

bool MagicAt(base::TStream& s, int64_t position, const char* magic)
{
    // Leaves the stream four bytes past position, match or not; callers read on from there.
    s.SetPosition(position);
    return ReadID(s) == magic;
}

// Moves forward by Count bytes; false (the stream left where it was) when that would pass
// the end, so a damaged size cannot send a walk backwards or beyond the data.
bool Skip(base::TStream& s, uint64_t count)
{
    const int64_t pos = s.Position();
    const int64_t size = s.Size();
    // Compares with what is left instead of adding, so a huge count cannot overflow. With 10 bytes
    // left, 10 is accepted and lands on the end, 11 is refused.
    if (pos > size || count > uint64_t(size - pos))
        return false;
    s.SetPosition(pos + static_cast<int64_t>(count));
    return true;
}

// Walks RIFF-style chunks (32-bit sizes) from the stream position to the named one.
bool FindChunk32(base::TStream& s, const char* id, bool bigEndian, uint32_t* size)
{
    // On success the stream stands on the chunk's body; otherwise *size is not written. The search
    // only goes forward, so chunks before the current position are not found.
    while (s.Position() + 8 <= s.Size()) {
        const std::string name = ReadID(s);
        const uint32_t n = static_cast<uint32_t>(bigEndian ? ReadBE(s, 4) : ReadLE(s, 4));
        if (name == id) {
            *size = n;
            return true;
        }
        if (!Skip(s, n))
            return false;
    }
    return false;
}

// Halves go to the even neighbour, and values outside int64 saturate instead of being undefined as
// in a plain cast.
int64_t RoundX87(double v) { return TExtendedX87(v).Round(); }

} // namespace

// ---- TDSFInfo / TDFFInfo ----

void TDSFInfo::Clear() { *this = TDSFInfo{}; }

void TDSFInfo::Assign(const TDSFInfo& Source) { *this = Source; }

uint32_t TDSFInfo::GetBitRate() const
{
    if (PlayTime <= 0)
        return 0;
    // Bytes per second divided by 125 are kbit/s: two channels of one-bit samples at 2,822,400 Hz
    // make 705,600 bytes per second, so 5645 after rounding.
    const double v = double(ChannelNumber) * double(SampleCount) * BitsPerSample / 8.0 / PlayTime / 125.0;
    return static_cast<uint32_t>(RoundX87(v));
}

void TDFFInfo::ResetData() { *this = TDFFInfo{}; }

bool TDFFInfo::LoadFromFile(const std::filesystem::path& FileName)
{
    try {
        base::TFileStream file(FileName, base::fmOpenRead | base::fmShareDenyWrite);
        return LoadFromStream(file);
    } catch (...) {
        return false;
    }
}

bool TDFFInfo::LoadFromStream(base::TStream& Stream)
{
    // Returns false only when the magic does not match. A walk cut short by a bad size or an
    // exception returns true with the fields read so far.
    ResetData();
    try {
        int64_t start = 0;
        uint8_t head[10];
        Stream.SetPosition(0);
        ReadZeroFilled(Stream, head, 10);
        // A tag in front of the form is passed over: its size field leaves out its own 10-byte
        // header.
        if (std::memcmp(head, "ID3", 3) == 0)
            start = DecodeSynchsafe(head + 6) + 10;
        // The form type follows the 4-byte ID and the 8-byte size. The second test leaves the
        // stream at start + 16, on the first chunk, where the loop begins.
        if (!MagicAt(Stream, start, "FRM8") || !MagicAt(Stream, start + 12, "DSD "))
            return false;
        // The fixed number of rounds bounds the walk whatever the chunks contain.
        for (int round = 0; round < 8; ++round) {
            const std::string id = ReadID(Stream);
            if (id == "FVER") {
                const uint64_t size = ReadBE(Stream, 8);
                const int64_t body = Stream.Position();
                uint8_t v[4];
                ReadZeroFilled(Stream, v, 4);
                // The bytes 1, 5 give "1.5"; an unlisted version leaves the text empty.
                if (v[0] == 1 && (v[1] == 0 || v[1] == 3 || v[1] == 4 || v[1] == 5))
                    FormatVersion = base::FromAscii(std::string{'1', '.', char('0' + v[1])});
                // Back to the body first, so the declared size decides where the next chunk begins
                // and not the number of bytes read.
                Stream.SetPosition(body);
                if (!Skip(Stream, size))
                    break;
            } else if (id == "PROP") {
                const uint64_t size = ReadBE(Stream, 8);
                base::TMemoryStream prop;
                // The properties are walked in a copy, so a wrong size inside them cannot lead
                // into the chunks that follow. The limit keeps a size above INT64_MAX from turning
                // negative.
                CopyBounded(prop, Stream, static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)));
                prop.SetPosition(0);
                if (ReadID(prop) != "SND ")
                    continue;
                // One round for each of the five IDs known here, in whatever order they come;
                // another ID ends the walk.
                for (int sub = 0; sub < 5; ++sub) {
                    const std::string subId = ReadID(prop);
                    const uint64_t subSize = ReadBE(prop, 8);
                    const int64_t subBody = prop.Position();
                    if (subId == "FS  ")
                        SampleRate = static_cast<uint32_t>(ReadBE(prop, 4));
                    else if (subId == "CHNL")
                        ChannelNumber = static_cast<uint16_t>(ReadBE(prop, 2));
                    else if (subId == "CMPR") {
                        const std::string kind = ReadID(prop);
                        if (kind == "DSD ")
                            CompressionName = u"Not Compressed";
                        else if (kind == "DST ")
                            CompressionName = u"DST Encoded";
                    } else if (subId != "ABSS" && subId != "LSCO")
                        break;
                    prop.SetPosition(subBody);
                    // Bodies are padded to an even length: a size of 3 takes up 4 bytes.
                    if (!Skip(prop, subSize + (subSize & 1)))
                        break;
                }
            } else if (id == "DSD ") {
                SoundDataLength = ReadBE(Stream, 8);
                // Samples are single bits, counted per channel: 705,600 bytes in stereo are
                // 2,822,400 samples, one second at 2,822,400 Hz. Channel count and rate come from
                // PROP, so they are known only if that chunk came first.
                if (ChannelNumber > 0)
                    SampleCount = SoundDataLength * 8 / ChannelNumber;
                if (SampleRate > 0) {
                    PlayTime = double(SampleCount) / SampleRate;
                    BitRate = static_cast<uint32_t>(uint64_t(SampleRate) * ChannelNumber / 1000);
                    Ratio = 1.0;
                }
                if (!Skip(Stream, SoundDataLength + (SoundDataLength & 1)))
                    break;
            } else if (id == "DST ") {
                SoundDataLength = ReadBE(Stream, 8);
                const int64_t body = Stream.Position();
                // The frame information comes first inside the compressed data: after its ID an
                // 8-byte size, a 4-byte frame count and a 2-byte frame rate.
                if (ReadID(Stream) == "FRTE") {
                    ReadBE(Stream, 8);
                    DSTFramesCount = static_cast<uint32_t>(ReadBE(Stream, 4));
                    DSTFramesRate = static_cast<uint16_t>(ReadBE(Stream, 2));
                }
                if (DSTFramesRate > 0) {
                    // Compressed size says nothing about duration, so time comes from the frames:
                    // 7500 frames at 75 per second are 100 s.
                    PlayTime = double(DSTFramesCount) / DSTFramesRate;
                    SampleCount = static_cast<uint64_t>(TExtendedX87(PlayTime * SampleRate).Trunc());
                    if (PlayTime > 0)
                        BitRate = static_cast<uint32_t>(RoundX87(SoundDataLength * 8.0 / PlayTime / 1000.0));
                    if (SoundDataLength > 0)
                        Ratio = double(SampleCount) * ChannelNumber / 8.0 / double(SoundDataLength);
                }
                // The frame fields were read from inside this chunk, so the skip has to start from
                // its body again.
                Stream.SetPosition(body);
                if (!Skip(Stream, SoundDataLength + (SoundDataLength & 1)))
                    break;
            } else if (id == "DSTI" || id == "COMT" || id == "DIIN" || id == "MANF" || id == "ID3 ") {
                const uint64_t size = ReadBE(Stream, 8);
                if (!Skip(Stream, size + (size & 1)))
                    break;
            } else {
                Stream.Seek(-4, base::soCurrent);
            }
        }
    } catch (...) {
    }
    return true;
}

// ---- The container steps of LoadFromStream ----

bool TID3v2Tag::ProbeContainers(base::TStream& Stream, int64_t Start)
{
    struct Step {
        const char* Magic;
        TSourceFileType Type;
    };
    // The first container whose magic matches decides the result; later entries are not tried
    // after its tag search fails.
    static constexpr Step kSteps[] = {
        {"RIFF", sftWAVE}, {"RF64", sftRF64}, {"FORM", sftAIFF}, {"DSD ", sftDSF}, {"FRM8", sftDFF}};
    for (const Step& step : kSteps) {
        try {
            if (!MagicAt(Stream, Start, step.Magic))
                continue;
            // FRM8 names only the outer form, so the form type has to agree as well.
            if (step.Type == sftDFF && !MagicAt(Stream, Start + 12, "DSD "))
                continue;
        } catch (...) {
            continue;
        }
        // Set before anything else is read, so the type is known even for a file without a tag or
        // with damaged attributes.
        FSourceFileType = step.Type;
        try {
            // Runs before the tag search and in its own try block: an exception here costs the
            // attributes but not the tag.
            if (ParseAudioAttributes) {
                switch (step.Type) {
                case sftWAVE:
                case sftRF64: ReadWAVAttributes(Stream); break;
                case sftAIFF: ReadAIFFAttributes(Stream); break;
                case sftDSF: ReadDSFAttributes(Stream); break;
                default: DFFInfo->LoadFromStream(Stream); break;
                }
            }
        } catch (...) {
        }
        try {
            // The attribute readers may leave the stream anywhere. Each search expects it right
            // behind the 4-byte magic and, when it returns true, leaves it where the tag begins.
            Stream.SetPosition(Start + 4);
            switch (step.Type) {
            case sftWAVE: return SeekRIFFTagChunk(Stream, false);
            case sftRF64: return SeekRIFFTagChunk(Stream, true);
            case sftAIFF: return SeekAIFFTagChunk(Stream);
            case sftDSF: return SeekDSFTagChunk(Stream);
            default: return SeekDFFTagChunk(Stream);
            }
        } catch (...) {
            return false;
        }
    }
    return false;
}

bool TID3v2Tag::SeekRIFFTagChunk(base::TStream& Stream, bool RF64)
{
    // Steps over the RIFF size, which is not used: the walk is bounded by the stream itself.
    ReadLE(Stream, 4);
    if (ReadID(Stream) != "WAVE")
        return false;
    uint64_t dataSize64 = 0;
    // Strictly less, because a header that ends exactly at the end of the stream has no body to
    // hold a tag.
    while (Stream.Position() + 8 < Stream.Size()) {
        const std::string id = ReadID(Stream);
        const uint32_t size = static_cast<uint32_t>(ReadLE(Stream, 4));
        if (id == "id3 " || id == "ID32")
            return true;
        // The 64-bit sizes of an RF64 file. The four fields take 28 bytes, so a chunk of 40 has 12
        // bytes of table left to skip.
        if (RF64 && id == "ds64") {
            ReadLE(Stream, 8);             // RIFF size
            dataSize64 = ReadLE(Stream, 8);
            ReadLE(Stream, 8);             // sample count
            ReadLE(Stream, 4);             // table length
            if (size > 28 && !Skip(Stream, size - 28))
                return false;
            continue;
        }
        // The value 0xFFFFFFFF says that the real size is in ds64, which therefore has to come
        // before the data. Skipping by the 32-bit number would miss the chunks behind large audio
        // data.
        if (RF64 && id == "data" && size == 0xFFFFFFFFu) {
            if (!Skip(Stream, dataSize64))
                return false;
            continue;
        }
        if (!Skip(Stream, size))
            return false;
    }
    return false;
}

bool TID3v2Tag::SeekAIFFTagChunk(base::TStream& Stream)
{
    // The same walk as for RIFF, with big-endian sizes and another form type.
    ReadBE(Stream, 4);
    const std::string form = ReadID(Stream);
    if (form != "AIFF" && form != "AIFC")
        return false;
    while (Stream.Position() + 8 < Stream.Size()) {
        const std::string id = ReadID(Stream);
        const uint32_t size = static_cast<uint32_t>(ReadBE(Stream, 4));
        if (id == "ID3 ")
            return true;
        if (!Skip(Stream, size))
            return false;
    }
    return false;
}

bool TID3v2Tag::SeekDSFTagChunk(base::TStream& Stream)
{
    ReadLE(Stream, 8); // DSD chunk size
    ReadLE(Stream, 8); // file size
    const uint64_t offset = ReadLE(Stream, 8);
    // Zero means that the file has no tag. The test is done unsigned, before the cast, so an
    // offset with the top bit set is refused and does not become a negative position.
    if (offset == 0 || offset > uint64_t(Stream.Size()))
        return false;
    Stream.SetPosition(static_cast<int64_t>(offset));
    uint8_t head[10];
    ReadZeroFilled(Stream, head, 10);
    if (std::memcmp(head, "ID3", 3) != 0)
        return false;
    // Back to the tag header, which the check above has read and the tag parser needs.
    Stream.SetPosition(static_cast<int64_t>(offset));
    return DecodeSynchsafe(head + 6) + 10 != 0;
}

bool TID3v2Tag::SeekDFFTagChunk(base::TStream& Stream)
{
    // The stream is just behind "FRM8", so this is where the form begins.
    const int64_t formStart = Stream.Position() - 4;
    const uint64_t formSize = ReadBE(Stream, 8);
    ReadID(Stream); // "DSD "
    // The form size leaves out the 12 bytes of ID and size, so they are added. A size near the top
    // of the range is capped, since the sum could wrap to a small number and end the walk at once.
    const uint64_t end = formSize > uint64_t(INT64_MAX) - 12 ? uint64_t(INT64_MAX) : formSize + 12;
    // A chunk header needs 12 bytes; a form size beyond the data must not keep us reading zeros.
    while (uint64_t(Stream.Position() - formStart) < end && Stream.Position() + 12 <= Stream.Size()) {
        const std::string id = ReadID(Stream);
        const uint64_t size = ReadBE(Stream, 8);
        // An empty chunk counts as no tag.
        if (id == "ID3 ")
            return static_cast<uint32_t>(size) != 0;
        // Two skips instead of one with size + 1, which would wrap to zero for the largest size.
        if (!Skip(Stream, size) || !Skip(Stream, size & 1))
            return false;
    }
    return false;
}

// ---- Attributes ----

void TID3v2Tag::ReadWAVAttributes(base::TStream& Stream)
{
    // The position is restored on the normal ways out, so the caller's place in the stream is
    // kept.
    const int64_t saved = Stream.Position();
    WAVInfo = TWaveFmt{};
    Stream.SetPosition(0);
    const std::string magic = ReadID(Stream);
    ReadLE(Stream, 4);
    const bool rf64 = magic == "RF64";
    if (ReadID(Stream) != "WAVE") {
        Stream.SetPosition(saved);
        return;
    }
    if (rf64) {
        // ds64 is expected directly after "WAVE". Its third 64-bit field is the sample count,
        // which replaces the one computed from the data size below.
        const int64_t at = Stream.Position();
        if (ReadID(Stream) == "ds64") {
            const uint32_t size = static_cast<uint32_t>(ReadLE(Stream, 4));
            ReadLE(Stream, 8);
            ReadLE(Stream, 8);
            SampleCount = static_cast<int64_t>(ReadLE(Stream, 8));
            ReadLE(Stream, 4);
            if (size > 28)
                Skip(Stream, size - 28);
        } else {
            // Another chunk came first: go back to its header so that the search for "fmt " sees
            // it.
            Stream.SetPosition(at);
        }
    }
    uint32_t size = 0;
    if (FindChunk32(Stream, "fmt ", false, &size)) {
        const int64_t body = Stream.Position();
        uint8_t b[40] = {};
        // Reads the longest form. For a shorter chunk the last bytes belong to whatever follows,
        // so they are used only when the format tag below announces them.
        ReadZeroFilled(Stream, b, 40);
        auto le16 = [&b](int o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); };
        auto le32 = [&b](int o) { return uint32_t(b[o]) | (uint32_t(b[o + 1]) << 8) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 3]) << 24); };
        WAVInfo.fmtSize = size;
        WAVInfo.FormatTag = le16(0);
        WAVInfo.Channels = le16(2);
        WAVInfo.SamplesPerSec = le32(4);
        WAVInfo.AvgBytesPerSec = le32(8);
        WAVInfo.BlockAlign = le16(12);
        WAVInfo.BitsPerSample = le16(14);
        // 0xFFFE is the extensible format, whose extra fields give valid bits, speaker mask and
        // the actual sub-format.
        if (WAVInfo.FormatTag == 0xFFFE) {
            WAVInfo.cbSize = le16(16);
            WAVInfo.ValidBitsPerSample = le16(18);
            WAVInfo.ChannelMask = le32(20);
            std::memcpy(WAVInfo.SubFormat.data(), b + 24, 16);
        }
        // Continue after the whole "fmt " chunk, whatever its length (16, 18 or 40 bytes).
        Stream.SetPosition(body);
        Skip(Stream, size);
        uint32_t dataSize = 0;
        // Data size over block size counts sample frames: 1,764,000 bytes in blocks of 4 are
        // 441,000, or 10 s at 44100 Hz. RF64 keeps the count from ds64.
        if (FindChunk32(Stream, "data", false, &dataSize) && !rf64 && WAVInfo.BlockAlign != 0)
            SampleCount = dataSize / WAVInfo.BlockAlign;
    }
    FPlayTime = WAVInfo.SamplesPerSec ? double(SampleCount) / WAVInfo.SamplesPerSec : 0;
    // Bytes per second to kbit/s, rounded down: 176,400 gives 1411.
    BitRate = static_cast<int32_t>(WAVInfo.AvgBytesPerSec / 125);
    Stream.SetPosition(saved);
}

void TID3v2Tag::ReadAIFFAttributes(base::TStream& Stream)
{
    const int64_t saved = Stream.Position();
    // Collected in a local copy, so AIFFInfo is replaced only after the form type was recognised.
    TAIFFInformation info;
    Stream.SetPosition(0);
    ReadID(Stream);
    const uint64_t formSize = ReadBE(Stream, 4);
    const std::string form = ReadID(Stream);
    if (form != "AIFF" && form != "AIFC") {
        Stream.SetPosition(saved);
        return;
    }
    const bool aifc = form == "AIFC";
    const int64_t firstChunk = Stream.Position();
    // The form size leaves out its own 8-byte header. The sum is done in 64 bits, and the stream
    // size limits a form that claims more than is there.
    const int64_t end = std::min<int64_t>(int64_t(formSize) + 8, Stream.Size());
    while (Stream.Position() + 8 <= end) {
        const std::string id = ReadID(Stream);
        const uint32_t size = static_cast<uint32_t>(ReadBE(Stream, 4));
        if (id == "COMM") {
            info.Channels = static_cast<uint16_t>(ReadBE(Stream, 2));
            info.SampleFrames = static_cast<uint32_t>(ReadBE(Stream, 4));
            info.SampleSize = static_cast<uint16_t>(ReadBE(Stream, 2));
            uint8_t ext[10];
            ReadZeroFilled(Stream, ext, 10);
            info.SampleRate = TExtendedX87::FromBigEndianBytes(ext).ToDouble();
            // Infinity and NaN are valid in the 80-bit format; as zero they give a play time of
            // zero instead of spreading through the divisions.
            if (!std::isfinite(info.SampleRate))
                info.SampleRate = 0;
            if (aifc) {
                char id4[4];
                ReadZeroFilled(Stream, id4, 4);
                info.CompressionID = base::DecodeLatin1(std::string_view(id4, 4));
                // The compression name is a length byte followed by that many characters. A name
                // cut off by the end of the stream is shortened to what was read.
                uint8_t length = 0;
                ReadZeroFilled(Stream, &length, 1);
                std::string name(length, '\0');
                const int32_t got = ReadZeroFilled(Stream, name.data(), length);
                name.resize(static_cast<size_t>(got));
                info.Compression = base::DecodeAnsi(name);
            }
            // Leaves the stream in the middle of COMM, which does no harm because the next search
            // starts over.
            break;
        }
        if (!Skip(Stream, size))
            break;
    }
    // A second walk from the first chunk, since the sound data may stand before or after COMM.
    Stream.SetPosition(firstChunk);
    uint32_t ssndSize = 0;
    while (Stream.Position() + 8 <= end) {
        const std::string id = ReadID(Stream);
        const uint32_t size = static_cast<uint32_t>(ReadBE(Stream, 4));
        if (id == "SSND") {
            ssndSize = size;
            break;
        }
        if (!Skip(Stream, size))
            break;
    }
    AIFFInfo = info;
    FPlayTime = info.SampleRate > 0 ? info.SampleFrames / info.SampleRate : 0;
    // 1,764,000 bytes over 10 s give 1411 kbit/s. Without a play time the bit rate is left as it
    // was.
    if (FPlayTime > 0)
        BitRate = static_cast<int32_t>(RoundX87(ssndSize / (FPlayTime * 125.0)));
    SampleCount = info.SampleFrames;
    Stream.SetPosition(saved);
}

void TID3v2Tag::ReadDSFAttributes(base::TStream& Stream)
{
    const int64_t saved = Stream.Position();
    // Behind the 4-byte magic stands the size of the opening chunk. That chunk starts at 0, so its
    // size is also the position of the "fmt " chunk.
    Stream.SetPosition(4);
    const uint64_t chunkSize = ReadLE(Stream, 8);
    if (chunkSize < uint64_t(Stream.Size()) && MagicAt(Stream, static_cast<int64_t>(chunkSize), "fmt ")) {
        TDSFInfo& d = *DSFInfo;
        // MagicAt left the stream behind "fmt "; this steps over the chunk size, and the fields
        // then follow in the order they are read.
        ReadLE(Stream, 8);
        d.FormatVersion = static_cast<uint32_t>(ReadLE(Stream, 4));
        d.FormatID = static_cast<uint32_t>(ReadLE(Stream, 4));
        const uint32_t channelType = static_cast<uint32_t>(ReadLE(Stream, 4));
        // Values outside 1 to 7 have no enumerator and become dsfctUnknown.
        d.ChannelType = channelType >= 1 && channelType <= 7 ? static_cast<TDSFChannelType>(channelType) : dsfctUnknown;
        d.ChannelNumber = static_cast<uint32_t>(ReadLE(Stream, 4));
        d.SamplingFrequency = static_cast<uint32_t>(ReadLE(Stream, 4));
        d.BitsPerSample = static_cast<uint32_t>(ReadLE(Stream, 4));
        d.SampleCount = ReadLE(Stream, 8);
        d.BlockSizePerChannel = static_cast<uint32_t>(ReadLE(Stream, 4));
        // The sample count is per channel, so dividing by the frequency gives seconds. GetBitRate
        // needs this value, so it has to be set before the call below.
        d.PlayTime = d.SamplingFrequency ? double(d.SampleCount) / d.SamplingFrequency : 0;
        FPlayTime = d.PlayTime;
        SampleCount = static_cast<int64_t>(d.SampleCount);
        BitRate = static_cast<int32_t>(d.GetBitRate());
    }
    Stream.SetPosition(saved);
}

} // namespace sonimage::formats
