/*
 * Joins a video-only and an audio-only MP4 by rebuilding the boxes in front and copying the media
 * bytes untouched. Each input is scanned for its top-level boxes, then its moov is split into
 * movie header, track and the rest. The output layout is fixed next, since every chunk offset
 * depends on where the two payloads will land. Only then are the tracks rewritten in memory and
 * the file written front to back. Any refusal or stream error is thrown as an exception and
 * becomes the returned text.
 */
#include "formats/mp4/Mp4TrackJoin.h"

#include "base/FileCopy.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "formats/mp4/MP4AtomIO.h"
#include "formats/mp4/MP4BoxWalk.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace sonimage::formats {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct TJoinRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using mp4io::GetBE;

// The children of [From, End) of a moov held in memory, through the one box walk; their
// positions are offsets into those bytes.
std::vector<TMP4Box> Children(const Bytes& Moov, int64_t From, int64_t End)
{
    base::TMemoryStream stream(Moov);
    std::vector<TMP4Box> boxes;
    formats::ForEachBox(stream, From, End, [&](const TMP4Box& Box) { boxes.push_back(Box); });
    return boxes;
}

// A box of a list held elsewhere: the list must outlive the pointer.
const TMP4Box* Find(std::vector<TMP4Box>&& Boxes, const char* Type) = delete;
// Returns the first match, or null when there is none. The pointer goes into Boxes, which is why
// the overload for temporaries is deleted.
const TMP4Box* Find(const std::vector<TMP4Box>& Boxes, const char* Type)
{
    for (const TMP4Box& box : Boxes)
        if (box.Is(Type))
            return &box;
    return nullptr;
}

// What the join takes from one input file.
struct TSource {
    Bytes Ftyp;
    Bytes Moov;
    int64_t PayloadStart = 0; // of its one mdat
    int64_t PayloadEnd = 0;
};

Bytes ReadBytes(base::TFileStream& File, int64_t From, int64_t Count)
{
    Bytes bytes(static_cast<size_t>(Count));
    File.SetPosition(From);
    File.ReadBuffer(bytes.data(), Count);
    return bytes;
}

// Loads ftyp and moov whole but only notes where the mdat payload lies, so memory use does not
// grow with the media. The boxes may come in any order.
TSource ReadSource(base::TFileStream& File)
{
    TSource source;
    bool moov = false, mdat = false;
    formats::ForEachBox(File, 0, File.Size(), [&](const formats::TMP4Box& Box) {
        // The "not yet seen" half of each test matters: a second ftyp, moov or mdat matches no
        // branch and falls through to the refusal at the end of the chain.
        if (Box.Is("ftyp") && source.Ftyp.empty()) {
            source.Ftyp = ReadBytes(File, Box.Start, static_cast<int64_t>(Box.Size));
        } else if (Box.Is("moov") && !moov) {
            moov = true;
            source.Moov = ReadBytes(File, Box.Start, static_cast<int64_t>(Box.Size));
        } else if (Box.Is("mdat") && !mdat) {
            mdat = true;
            source.PayloadStart = Box.ContentStart();
            source.PayloadEnd = Box.End();
        } else if (!Box.Is("free") && !Box.Is("skip")) {
            throw TJoinRefused("a box the join does not know: " + std::string(Box.Name.begin(), Box.Name.end()));
        }
    });
    if (source.Ftyp.empty() || !moov || !mdat)
        throw TJoinRefused("not an MP4 with one moov and one mdat");
    return source;
}

// The moov's children: its mvhd, its one track and the rest.
struct TMovie {
    // These are whole boxes, header included, so they can be appended to the new moov as they are;
    // the mvhd's fields therefore start 8 bytes in.
    Bytes Mvhd;
    Bytes Trak;
    std::vector<Bytes> Others;
    uint32_t TimeScale = 0;
    uint64_t Duration = 0;
};

TMovie SplitMovie(const Bytes& Moov)
{
    TMovie movie;
    const auto top = Children(Moov, 0, static_cast<int64_t>(Moov.size()));
    // The bytes begin with the moov's own header, so walking them from 0 must give exactly one
    // box, whose children are then listed.
    if (top.size() != 1)
        throw TJoinRefused("a damaged moov");
    for (const TMP4Box& box : Children(Moov, top[0].ContentStart(), top[0].End())) {
        Bytes bytes(Moov.begin() + box.Start, Moov.begin() + box.End());
        if (box.Is("mvhd")) {
            movie.Mvhd = std::move(bytes);
        } else if (box.Is("trak")) {
            if (!movie.Trak.empty())
                throw TJoinRefused("more than one track");
            movie.Trak = std::move(bytes);
        } else {
            movie.Others.push_back(std::move(bytes));
        }
    }
    // Enough to read the version byte safely; the full length depends on that version and is
    // checked next.
    if (movie.Mvhd.size() < 8 + 20 || movie.Trak.empty())
        throw TJoinRefused("a movie without its header or track");
    const uint8_t* m = movie.Mvhd.data() + 8;
    const bool v1 = m[0] == 1;
    // A version 1 body is 112 bytes and a version 0 body 100. The checks also cover the later
    // write of the next track id, the last four bytes of either.
    if (v1 && movie.Mvhd.size() < 8 + 112)
        throw TJoinRefused("a damaged movie header");
    if (!v1 && movie.Mvhd.size() < 8 + 100)
        throw TJoinRefused("a damaged movie header");
    // Version 1 stores the two times before the time scale in 8 bytes each, version 0 in 4: 4 + 8
    // + 8 = 20 against 4 + 4 + 4 = 12. The duration follows the time scale directly.
    movie.TimeScale = static_cast<uint32_t>(GetBE(m + (v1 ? 20 : 12), 4));
    movie.Duration = GetBE(m + (v1 ? 24 : 16), v1 ? 8 : 4);
    return movie;
}

// The track's id set, and every chunk offset moved by Delta; the offsets must lie in
// [PayloadStart, PayloadEnd) of its file.
void RebaseTrack(Bytes& Trak, uint32_t TrackId, const TSource& Source, int64_t Delta)
{
    // Edits below overwrite values in place and never resize Trak, so the box positions found here
    // stay valid throughout.
    const auto trak = Children(Trak, 0, static_cast<int64_t>(Trak.size()));
    const auto parts = Children(Trak, trak.at(0).ContentStart(), trak.at(0).End());
    const TMP4Box* tkhd = Find(parts, "tkhd");
    const TMP4Box* mdia = Find(parts, "mdia");
    // The 24 bytes reach the end of the track id in the longer version 1 layout, at 20 to 23;
    // version 0 has it at 12.
    if (!tkhd || !mdia || tkhd->Size < uint64_t(tkhd->HeaderLength) + 24)
        throw TJoinRefused("a track without its header or media");
    uint8_t* t = &Trak[size_t(tkhd->ContentStart())];
    formats::mp4io::PutBE(t + (t[0] == 1 ? 20 : 12), TrackId, 4);
    const auto mdiaParts = Children(Trak, mdia->ContentStart(), mdia->End());
    const TMP4Box* minf = Find(mdiaParts, "minf");
    // A missing minf gives an empty list, so the one stbl check below covers both cases.
    const auto minfParts = minf ? Children(Trak, minf->ContentStart(), minf->End()) : std::vector<TMP4Box>();
    const TMP4Box* stbl = Find(minfParts, "stbl");
    if (!stbl)
        throw TJoinRefused("a track without its sample table");
    int tables = 0;
    for (const TMP4Box& box : Children(Trak, stbl->ContentStart(), stbl->End())) {
        const bool wide = box.Is("co64");
        if (!box.Is("stco") && !wide)
            continue;
        ++tables;
        const size_t width = wide ? 8 : 4;
        const size_t at = size_t(box.ContentStart()) + 8;
        if (box.Size < uint64_t(box.HeaderLength) + 8)
            throw TJoinRefused("a damaged chunk table");
        const uint64_t count = GetBE(&Trak[size_t(box.ContentStart()) + 4], 4);
        // Bounds the count by the room left, before any entry is touched. A 40-byte stco with an
        // 8-byte header has 24 bytes after its version and count, so at most 6 entries.
        if (count > (size_t(box.End()) - at) / width)
            throw TJoinRefused("a damaged chunk table");
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* entry = &Trak[at + i * width];
            const int64_t offset = static_cast<int64_t>(GetBE(entry, static_cast<int>(width)));
            // With this range kept, the moved offset must land inside the same payload in the
            // output. For a payload moving from 48 to 1000, Delta is 952 and offset 148 becomes
            // 1100.
            if (offset < Source.PayloadStart || offset >= Source.PayloadEnd)
                throw TJoinRefused("a chunk outside the media data");
            const uint64_t moved = static_cast<uint64_t>(offset + Delta);
            if (!wide && moved > UINT32_MAX)
                throw TJoinRefused("chunk offsets past 4 GiB");
            formats::mp4io::PutBE(entry, moved, static_cast<int>(width));
        }
    }
    if (tables != 1)
        throw TJoinRefused("a track without exactly one chunk table");
}

void Append(Bytes& Out, const Bytes& Part) { Out.insert(Out.end(), Part.begin(), Part.end()); }

} // namespace

std::string JoinVideoAndAudio(const fs::path& VideoMp4, const fs::path& AudioMp4, const fs::path& Output)
{
    try {
        base::TFileStream videoFile(VideoMp4, base::fmOpenRead | base::fmShareDenyWrite);
        base::TFileStream audioFile(AudioMp4, base::fmOpenRead | base::fmShareDenyWrite);
        const TSource video = ReadSource(videoFile);
        const TSource audio = ReadSource(audioFile);
        TMovie videoMovie = SplitMovie(video.Moov);
        TMovie audioMovie = SplitMovie(audio.Moov);
        // Equal scales let the two durations be compared and stored without conversion.
        if (videoMovie.TimeScale != audioMovie.TimeScale || videoMovie.TimeScale == 0)
            throw TJoinRefused("movies in different time scales");

        // The layout is known before any offset changes: chunk tables keep their size.
        const int64_t videoBytes = video.PayloadEnd - video.PayloadStart;
        const int64_t audioBytes = audio.PayloadEnd - audio.PayloadStart;
        // Must count exactly what is appended to moov below; a difference would shift the payloads
        // away from the rewritten offsets.
        size_t moovSize = 8 + audioMovie.Mvhd.size() + videoMovie.Trak.size() + audioMovie.Trak.size();
        for (const Bytes& other : audioMovie.Others)
            moovSize += other.size();
        const uint64_t payload = static_cast<uint64_t>(videoBytes + audioBytes);
        const int mdatHeader = 8 + payload > UINT32_MAX ? 16 : 8;
        // With a 32-byte ftyp, a 5000-byte moov and an 8-byte mdat header, video starts at 5040;
        // 1000000 video bytes then put audio at 1005040.
        const int64_t videoStart = static_cast<int64_t>(audio.Ftyp.size() + moovSize) + mdatHeader;
        const int64_t audioStart = videoStart + videoBytes;
        // The mdat comes last, so this sum is the length of the whole output. It is tested before
        // the output is created.
        if (static_cast<uint64_t>(audioStart + audioBytes) > kMaxJoinedMp4Bytes)
            throw TJoinRefused("the MP4 would reach 4 GiB");

        // Must come before the tracks are appended, because Append copies their bytes.
        RebaseTrack(videoMovie.Trak, 1, video, videoStart - video.PayloadStart);
        RebaseTrack(audioMovie.Trak, 2, audio, audioStart - audio.PayloadStart);
        Bytes head = audio.Ftyp;
        Bytes moov(8);
        formats::mp4io::PutBE(moov.data(), moovSize, 4);
        std::copy_n("moov", 4, moov.begin() + 4);
        // The movie lasts as its longer track; the next track id follows the two.
        Bytes mvhd = audioMovie.Mvhd;
        uint8_t* m = mvhd.data() + 8;
        const bool v1 = m[0] == 1;
        formats::mp4io::PutBE(m + (v1 ? 24 : 16), std::max(videoMovie.Duration, audioMovie.Duration), v1 ? 8 : 4);
        formats::mp4io::PutBE(m + (v1 ? 108 : 96), 3, 4);
        Append(moov, mvhd);
        Append(moov, videoMovie.Trak);
        Append(moov, audioMovie.Trak);
        for (const Bytes& other : audioMovie.Others)
            Append(moov, other);
        Append(head, moov);
        Bytes mdat(static_cast<size_t>(mdatHeader));
        if (mdatHeader == 16) {
            formats::mp4io::PutBE(mdat.data(), 1, 4);
            formats::mp4io::PutBE(mdat.data() + 8, 16 + payload, 8);
        } else {
            formats::mp4io::PutBE(mdat.data(), 8 + payload, 4);
        }
        std::copy_n("mdat", 4, mdat.begin() + 4);
        Append(head, mdat);

        // The output stream is destroyed before the handler runs, so the partial file is removed
        // after it. The error_code form keeps a failed removal from replacing the original
        // exception, which goes on to the outer handler.
        try {
            base::TFileStream out(Output, base::fmCreate);
            out.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
            // Video first, then audio, matching videoStart and audioStart.
            base::CopyRange(videoFile, video.PayloadStart, out, videoBytes);
            base::CopyRange(audioFile, audio.PayloadStart, out, audioBytes);
        } catch (...) {
            std::error_code ec;
            fs::remove(Output, ec);
            throw;
        }
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace sonimage::formats
