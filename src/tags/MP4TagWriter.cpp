// Writing: SetText, the serialisation of the moov's metadata, the stream save with its
// in-place and moving cases, the chunk offset passes, and the crash-safe file save.
#include "base/FileStream.h"
#include "tags/BufferedStream.h"
#include "tags/MP4AtomIO.h"
#include "tags/MP4FileOffsets.h"
#include "tags/MP4SaveJournal.h"
#include "tags/MP4TagLibrary.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sonimage::tags {

namespace fs = std::filesystem;
using namespace mp4io;

namespace {

bool Is(const TAtomName& n, const char* s) { return std::memcmp(n.data(), s, 4) == 0; }

void Require(bool ok)
{
    if (!ok)
        throw base::EWriteError("Stream write error");
}

// The four scratch streams of a save: files beside the MP4 when a name is given, else memory.
class TScratch {
public:
    TScratch(const fs::path& MP4FileName, bool WithRest)
    {
        static const char* const kExt[4] = {".rest.tmp", ".moovAtom.tmp", ".udtaAtom.tmp", ".metaAtom.tmp"};
        for (int i = 0; i < 4; ++i) {
            if (i == 0 && !WithRest) {
                FStreams[i] = std::make_unique<TMemoryStream>();
                continue;
            }
            if (MP4FileName.empty()) {
                FStreams[i] = std::make_unique<TMemoryStream>();
            } else {
                fs::path name = MP4FileName;
                name.replace_extension(kExt[i]);
                FNames.push_back(name);
                FStreams[i] = std::make_unique<base::TFileStream>(name, base::fmCreate | base::fmShareExclusive);
            }
        }
    }
    ~TScratch()
    {
        for (auto& s : FStreams)
            s.reset();
        for (const auto& n : FNames) {
            std::error_code ec;
            fs::remove(n, ec);
        }
    }
    TStream& Rest() { return *FStreams[0]; }
    TStream& Moov() { return *FStreams[1]; }
    TStream& Udta() { return *FStreams[2]; }
    TStream& Meta() { return *FStreams[3]; }

private:
    std::unique_ptr<TStream> FStreams[4];
    std::vector<fs::path> FNames;
};

// A child that claims more than its parent holds would drag foreign bytes into the new moov.
void CheckInside(int64_t ChildStart, uint64_t Size, int64_t ParentEnd, const TAtomName& Name)
{
    if (static_cast<uint64_t>(ParentEnd - ChildStart) < Size)
        throw EMP4CorruptAtom("Corrupted MP4 file. Atom name: " + std::string(Name.begin(), Name.end()));
}

uint64_t TotalSize(const std::vector<TMP4KeptBox>& Boxes)
{
    uint64_t total = 0;
    for (const auto& b : Boxes)
        total += b.Size;
    return total;
}

} // namespace

// What a save found and decided before writing anything.
struct TMP4SavePlan {
    int64_t StreamSize = 0;
    int64_t MoovPos = 0;
    int64_t OldSpace = 0;
    uint64_t NewIlstSize = 8;
    uint64_t NewMoov = 0;
    int64_t Padding = 0;
    bool Moving = true;
    // Boxes of the old moov, its udta and its meta that the new moov keeps, in order.
    std::vector<TMP4KeptBox> MoovKeep, UdtaKeep, MetaKeep;
    // When the bytes behind the moov move: their shift and the offset corrections.
    int64_t Delta = 0;
    TMP4Splices Splices;
    int32_t ChunkTableError = 0;

    int64_t WritePos() const { return MoovPos > 0 ? MoovPos : StreamSize; }
    int64_t RestStart() const { return MoovPos > 0 ? MoovPos + OldSpace : StreamSize; }
    uint64_t NewRegion() const { return NewMoov + static_cast<uint64_t>(Padding); }
    bool MovesData() const { return Moving && MoovPos > 0 && RestStart() < StreamSize; }
};

class TMP4SaveWriter {
public:
    // Scans the stream, notes the moov, udta and meta children to keep, decides the layout
    // and, when the bytes behind the moov move, how every offset into them is corrected.
    // Reads only: a corrupt atom or a file that cannot be moved safely raises before
    // anything is written.
    static TMP4SavePlan Plan(TMP4Tag& Tag, TStream& S, bool KeepPadding)
    {
        TMP4SavePlan p;
        const int64_t size = S.Size();
        p.StreamSize = size;
        const int64_t calculated = Tag.CalculateSize();
        p.NewIlstSize = calculated == 0 ? 8 : static_cast<uint64_t>(calculated);
        S.SetPosition(0);

        // The moov and the free atoms directly behind it.
        TAtomName name{};
        uint64_t asize = 0;
        bool large = false;
        int64_t moovStart = 0;
        uint64_t moovSize = 0;
        bool moovLarge = false;
        while (S.Position() < size) {
            const int64_t start = S.Position();
            if (!ReadAtomHeader(S, name, asize, large, true))
                break;
            if (Is(name, "moov")) {
                // Only space that adjoins what is counted so far can ever be rewritten.
                if (p.MoovPos != 0 && start != p.MoovPos + p.OldSpace)
                    break;
                p.OldSpace += static_cast<int64_t>(asize);
                moovStart = start;
                moovSize = asize;
                moovLarge = large;
                if (p.MoovPos == 0)
                    p.MoovPos = start;
                SkipAtom(S, asize, large);
                if (moovSize > static_cast<uint64_t>(HeaderLength(large))) {
                    while (S.Position() < size) {
                        if (!ReadAtomHeader(S, name, asize, large, true) || !Is(name, "free"))
                            break;
                        p.OldSpace += static_cast<int64_t>(asize);
                        SkipAtom(S, asize, large);
                    }
                    break;
                }
            } else {
                SkipAtom(S, asize, large);
            }
        }
        if (p.MoovPos == 0) // no moov, or one at offset 0 that cannot be rewritten in place
            p.OldSpace = 0;

        // What the new moov keeps.
        const uint64_t minMoov = moovLarge ? 18 : 10;
        if (p.MoovPos > 0 && moovSize >= minMoov) {
            const int64_t moovEnd = moovStart + static_cast<int64_t>(moovSize);
            S.SetPosition(moovStart + HeaderLength(moovLarge));
            while (S.Position() < moovEnd && S.Position() < size) {
                const int64_t cStart = S.Position();
                if (!ReadAtomHeader(S, name, asize, large, true))
                    break;
                CheckInside(cStart, asize, moovEnd, name);
                const int64_t cEnd = cStart + static_cast<int64_t>(asize);
                if (Is(name, "udta")) {
                    if (asize > static_cast<uint64_t>(HeaderLength(large)))
                        CollectUdta(S, cEnd, size, p);
                } else if (!Is(name, "free")) {
                    p.MoovKeep.push_back({cStart, asize, false});
                }
                S.SetPosition(cEnd);
            }
        }

        // Sizes and padding.
        auto add = [](uint64_t total, uint64_t part, uint64_t header) {
            return total + part + header > 0xFFFFFFFFull ? total + part + header + 8 : total + part + header;
        };
        const uint64_t metaSize = TotalSize(p.MetaKeep), udtaSize = TotalSize(p.UdtaKeep);
        const uint64_t moovKeepSize = TotalSize(p.MoovKeep);
        auto newMoovWith = [&](uint64_t moovGrowth) {
            uint64_t newMoov = p.NewIlstSize;
            newMoov = add(newMoov, metaSize, 12);
            newMoov = add(newMoov, udtaSize, 8);
            return add(newMoov, moovKeepSize + moovGrowth, 8);
        };
        const uint64_t newMoov = newMoovWith(0);
        p.NewMoov = newMoov;
        const uint64_t oldSpace = static_cast<uint64_t>(p.OldSpace);
        if (KeepPadding && p.MoovPos > 0 && oldSpace == newMoov) {
            p.Padding = 0;
            p.Moving = false;
        } else if (KeepPadding && p.MoovPos > 0 && oldSpace > newMoov + 9 && oldSpace - newMoov <= INT32_MAX) {
            p.Padding = static_cast<int64_t>(oldSpace - newMoov);
            p.Moving = false;
        } else {
            // A padding atom needs its 8-byte header.
            p.Padding = Tag.PaddingToWrite == 0 ? 0 : std::max<uint32_t>(Tag.PaddingToWrite, 8);
            p.Padding = std::min<int64_t>(p.Padding, INT32_MAX);
            p.Moving = true;
        }

        if (p.MovesData()) {
            TMP4MoveLayout layout{p.MoovPos, p.RestStart(), size, {}};
            for (const auto* list : {&p.MoovKeep, &p.UdtaKeep, &p.MetaKeep})
                layout.KeptBoxes.insert(layout.KeptBoxes.end(), list->begin(), list->end());
            const TMP4FileOffsets offsets = TMP4FileOffsets::Survey(S, layout);
            p.ChunkTableError = offsets.ChunkTableError();
            if (p.ChunkTableError != 0)
                return p;
            // Chunk tables that become 64-bit grow the moov, which shifts the data further:
            // settle the layout first. Growth only ever rises, so this ends.
            uint64_t growth = 0;
            for (;;) {
                p.NewMoov = newMoovWith(growth);
                p.Delta = static_cast<int64_t>(p.NewRegion()) - p.OldSpace;
                const uint64_t next = offsets.Growth(p.Delta);
                if (next == growth)
                    break;
                growth = next;
            }
            p.Splices = offsets.Splices(p.Delta);
        }
        return p;
    }

    // Copies the kept boxes, corrected, into the moov, udta and meta scratch streams.
    static void FillScratch(TStream& S, const TMP4SavePlan& p, TScratch& Scratch)
    {
        auto fill = [&](const std::vector<TMP4KeptBox>& boxes, TStream& target) {
            for (const auto& b : boxes)
                CopyWithSplices(S, b.Start, b.Start, static_cast<int64_t>(b.Size), target, p.Splices, false);
        };
        fill(p.MoovKeep, Scratch.Moov());
        fill(p.UdtaKeep, Scratch.Udta());
        fill(p.MetaKeep, Scratch.Meta());
    }

    // The new moov: kept children, udta, meta, ilst with the items, and the padding.
    static void WriteMoov(TMP4Tag& Tag, TStream& S, const TMP4SavePlan& p, TScratch& Scratch)
    {
        const uint64_t total = p.NewRegion();
        const uint64_t moovScratch = static_cast<uint64_t>(Scratch.Moov().Size());
        const uint64_t udtaScratch = static_cast<uint64_t>(Scratch.Udta().Size());
        Require(WriteAtomHeader(S, u"moov", total));
        CopyAll(Scratch.Moov(), S);
        uint64_t u = total - moovScratch - 8;
        if (u > 0xFFFFFFFFull)
            u -= 8;
        Require(WriteAtomHeader(S, u"udta", u));
        CopyAll(Scratch.Udta(), S);
        uint64_t m = total - moovScratch - udtaScratch - 16;
        if (m > 0xFFFFFFFFull)
            m -= 16;
        Require(WriteAtomHeader(S, u"meta", m));
        const uint8_t versionAndFlags[4] = {Tag.Version, 0, 0, 0};
        S.WriteBuffer(versionAndFlags, 4);
        CopyAll(Scratch.Meta(), S);
        Require(WriteAtomHeader(S, u"ilst", p.NewIlstSize));
        for (auto& item : Tag.Atoms)
            Require(item->Write(S)); // a lost item must not be reported as saved
        if (p.Padding > 0) {
            Require(WriteAtomHeader(S, u"free", static_cast<uint64_t>(p.Padding)));
            Require(WriteZeros(S, p.Padding - 8) == MP4TAGLIBRARY_SUCCESS);
        }
    }

    // Plans a save; a file that cannot be moved safely gives the refusal's result code.
    static std::optional<int32_t> PlanOrRefuse(TMP4Tag& Tag, TStream& S, bool KeepPadding, TMP4SavePlan& p)
    {
        try {
            p = Plan(Tag, S, KeepPadding);
        } catch (const EMP4CannotMove& e) {
            Tag.FSaveRefusal = e.what();
            return MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA;
        }
        if (p.ChunkTableError != 0) // offsets that cannot be trusted: nothing is written
            return p.ChunkTableError;
        return std::nullopt;
    }

    static int32_t SaveFile(TMP4Tag& Tag, base::TFileStream& File, const fs::path& Path, bool KeepPadding,
                            bool ScratchInFiles);

private:
    static void CopyAll(TStream& From, TStream& To)
    {
        if (From.Size() > 0) {
            From.SetPosition(0);
            To.CopyFrom(From, From.Size());
        }
    }

    static void CollectUdta(TStream& S, int64_t UdtaEnd, int64_t Size, TMP4SavePlan& p)
    {
        TAtomName name{};
        uint64_t asize = 0;
        bool large = false;
        while (S.Position() < UdtaEnd && S.Position() < Size) {
            const int64_t cStart = S.Position();
            if (!ReadAtomHeader(S, name, asize, large, true))
                break;
            CheckInside(cStart, asize, UdtaEnd, name);
            const int64_t cEnd = cStart + static_cast<int64_t>(asize);
            if (Is(name, "meta")) {
                if (asize >= static_cast<uint64_t>(large ? 20 : 12))
                    S.Seek(4, base::soCurrent); // version and flags: the tag's own are written
                if (asize >= static_cast<uint64_t>(large ? 21 : 13)) {
                    while (S.Position() < cEnd && S.Position() < Size) {
                        const int64_t mStart = S.Position();
                        TAtomName n{};
                        uint64_t sz = 0;
                        bool lg = false;
                        if (!ReadAtomHeader(S, n, sz, lg, true))
                            break;
                        CheckInside(mStart, sz, cEnd, n);
                        if (!Is(n, "ilst") && !Is(n, "free"))
                            p.MetaKeep.push_back({mStart, sz, true});
                        S.SetPosition(mStart + static_cast<int64_t>(sz));
                    }
                }
            } else if (!Is(name, "free")) {
                p.UdtaKeep.push_back({cStart, asize, false});
            }
            S.SetPosition(cEnd);
        }
    }
};

// ---- SetText and sizes ---------------------------------------------------------------

bool TMP4Tag::SetText(const TAtomName& AtomName, std::u16string_view Text)
{
    TMP4Atom* item = FindAtom(AtomName);
    if (!Text.empty()) {
        if (!item)
            item = AddAtom(AtomName);
        return item->SetAsText(Text);
    }
    if (item)
        DeleteAtom(item->Index);
    return true;
}

bool TMP4Tag::SetText(std::u16string_view AtomName, std::u16string_view Text)
{
    return SetText(AtomNameFromString(AtomName), Text);
}

int64_t TMP4Tag::CalculateSize() const
{
    int64_t sum = 0;
    for (const auto& a : Atoms)
        sum += a->CalculateAtomSize();
    if (sum > 0)
        sum += 8;
    if (sum > 0xFFFFFFFFLL)
        sum += 8;
    return sum;
}

// ---- chunk offsets -------------------------------------------------------------------

namespace {

template <int EntryBytes>
bool UpdateChunkOffsets(TStream& S, uint64_t Delta, const char* TableName)
{
    bool result = true;
    try {
        const int64_t size = S.Size();
        S.SetPosition(0);
        TAtomName name{};
        uint64_t asize = 0;
        bool large = false;
        // Walks the children of [from, end) and calls Visit on each one named Wanted.
        auto walk = [&](int64_t end, const char* wanted, auto&& visit) {
            while (S.Position() < end && S.Position() < size) {
                const int64_t start = S.Position();
                if (!ReadAtomHeader(S, name, asize, large, true))
                    break;
                const int64_t childEnd = start + static_cast<int64_t>(asize);
                if (Is(name, wanted))
                    visit(std::min(childEnd, size));
                S.SetPosition(childEnd);
                if (asize == 0)
                    break;
            }
        };
        walk(size, "moov", [&](int64_t moovEnd) {
            walk(moovEnd, "trak", [&](int64_t trakEnd) {
                walk(trakEnd, "mdia", [&](int64_t mdiaEnd) {
                    walk(mdiaEnd, "minf", [&](int64_t minfEnd) {
                        walk(minfEnd, "stbl", [&](int64_t stblEnd) {
                            walk(stblEnd, TableName, [&](int64_t tableEnd) {
                                result = false;
                                S.Seek(4, base::soCurrent);
                                const uint32_t count = ReadU32(S);
                                uint32_t done = 0;
                                while (S.Position() + EntryBytes <= tableEnd) {
                                    const uint64_t v = ReadBE(S, EntryBytes);
                                    S.Seek(-EntryBytes, base::soCurrent);
                                    WriteBE(S, v + Delta, EntryBytes);
                                    ++done;
                                }
                                if (done == count)
                                    result = true;
                            });
                        });
                    });
                });
            });
        });
    } catch (const std::exception&) {
        return false;
    }
    return result;
}

} // namespace

bool UpdateStcoOffsets(TStream& Stream, uint32_t Delta)
{
    return UpdateChunkOffsets<4>(Stream, Delta, "stco");
}

bool UpdateCo64Offsets(TStream& Stream, uint64_t Delta)
{
    return UpdateChunkOffsets<8>(Stream, Delta, "co64");
}

// ---- stream save ---------------------------------------------------------------------

int32_t TMP4Tag::SaveToStream(TStream& MP4Stream, bool Buffered, bool KeepPadding, const fs::path& MP4FileName)
{
    FSaveRefusal.clear();
    FLoaded = false;
    FileName = MP4FileName;
    Flags = 0;
    std::optional<TBufferedStream> buffer;
    if (Buffered)
        buffer.emplace(MP4Stream);
    TStream& s = Buffered ? static_cast<TStream&>(*buffer) : MP4Stream;

    s.SetPosition(0);
    if (s.Size() == 0)
        Require(WriteAtomHeader(s, u"ftyp", 8));
    TScratch scratch(FileName, true);
    s.SetPosition(0);
    TMP4SavePlan p;
    if (const auto refused = TMP4SaveWriter::PlanOrRefuse(*this, s, KeepPadding, p))
        return *refused;
    TMP4SaveWriter::FillScratch(s, p, scratch);
    if (p.Moving && p.RestStart() < p.StreamSize) {
        s.SetPosition(p.RestStart());
        scratch.Rest().CopyFrom(s, p.StreamSize - p.RestStart());
    }
    s.SetPosition(p.WritePos());
    TMP4SaveWriter::WriteMoov(*this, s, p, scratch);
    if (p.Moving) {
        s.SetSize(s.Position());
        CopyWithSplices(scratch.Rest(), 0, p.RestStart(), scratch.Rest().Size(), s, p.Splices, false);
    }
    // Offsets held in front of the moov are corrected where they are.
    for (const TMP4Splice& splice : p.Splices) {
        if (splice.End <= p.MoovPos) {
            s.SetPosition(splice.Start);
            s.WriteBuffer(splice.Bytes.data(), static_cast<int64_t>(splice.Bytes.size()));
        }
    }
    if (buffer)
        buffer->Flush(); // a write error must not pass for a successful save
    return MP4TAGLIBRARY_SUCCESS;
}

// ---- file save -----------------------------------------------------------------------

int32_t TMP4SaveWriter::SaveFile(TMP4Tag& Tag, base::TFileStream& File, const fs::path& Path, bool KeepPadding,
                                 bool ScratchInFiles)
{
    Tag.FSaveRefusal.clear();
    Tag.FLoaded = false;
    Tag.Flags = 0;
    Tag.FileName = ScratchInFiles ? Path : fs::path();
    TScratch scratch(Tag.FileName, false);
    TMP4SavePlan p;
    {
        TBufferedStream in(File);
        if (const auto refused = PlanOrRefuse(Tag, in, KeepPadding, p))
            return *refused; // nothing written
        FillScratch(in, p, scratch);
    }
    std::optional<TMP4FaultStream> fault;

    if (!p.Moving || p.RestStart() >= p.StreamSize) {
        // Only the moov region changes (in place, or a moov that ends the file): keep an
        // undo copy of it until the new one is durable. The media data stay where they are.
        const int64_t start = p.WritePos();
        const int64_t oldLength = p.Moving ? p.StreamSize - start : p.OldSpace;
        const int64_t newSize = p.Moving ? start + static_cast<int64_t>(p.NewRegion()) : p.StreamSize;
        try {
            WriteMP4SaveJournal(Path, File, start, oldLength, newSize);
        } catch (...) {
            // The file is untouched; a half-written journal is worthless.
            std::error_code ec;
            fs::remove(MP4SaveJournalName(Path), ec);
            throw;
        }
        try {
            if (MP4SaveFaultArmed())
                fault.emplace(File);
            TStream& target = fault ? static_cast<TStream&>(*fault) : File;
            {
                TBufferedStream out(target);
                out.SetPosition(start);
                WriteMoov(Tag, out, p, scratch);
                if (p.Moving)
                    out.SetSize(out.Position());
                out.Flush();
            }
            MP4SaveFaultPoint();
            File.Sync();
            RemoveMP4SaveJournal(Path);
        } catch (...) {
            // Put the old bytes back now; if even that fails the journal stays for the next open.
            RecoverInterruptedMP4Save(Path, File);
            throw;
        }
        return MP4TAGLIBRARY_SUCCESS;
    }

    // The media data move: build the new file beside the old one and rename it into place,
    // so the path names the old file or the new one at every instant.
    const fs::path newName = MP4SaveNewFileName(Path);
    try {
        {
            base::TFileStream out(newName, base::fmCreate | base::fmShareExclusive);
            struct stat st {};
            if (::fstat(File.Handle(), &st) == 0) {
                (void)!::fchown(out.Handle(), st.st_uid, st.st_gid);
                (void)!::fchmod(out.Handle(), st.st_mode & 07777);
            }
            if (MP4SaveFaultArmed())
                fault.emplace(out);
            TStream& target = fault ? static_cast<TStream&>(*fault) : out;

            // Every offset into the moved bytes is corrected on the way (splices).
            CopyWithSplices(File, 0, 0, p.MoovPos, target, p.Splices, true);
            TMemoryStream moov;
            WriteMoov(Tag, moov, p, scratch);
            target.SetPosition(p.MoovPos);
            target.WriteBuffer(moov.Memory(), moov.Size());
            CopyWithSplices(File, p.RestStart(), p.RestStart(), p.StreamSize - p.RestStart(), target, p.Splices,
                            true);
            MP4SaveFaultPoint();
            out.Sync();
        }
        MP4SaveFaultPoint();
        fs::rename(newName, Path);
        base::SyncDirectoryOf(Path);
        return MP4TAGLIBRARY_SUCCESS;
    } catch (...) {
        std::error_code ec;
        fs::remove(newName, ec);
        throw;
    }
}

int32_t TMP4Tag::SaveToFile(const fs::path& Name, bool KeepPadding, int64_t UseMemoryForTempDataMaxFileSize)
{
    try {
        const fs::path MP4FileName = ResolveMP4FileName(Name);
        std::error_code ec;
        const bool exists = fs::exists(MP4FileName, ec);
        base::TFileStream file(MP4FileName, exists ? base::fmOpenReadWrite | base::fmShareDenyWrite
                                                   : base::fmCreate | base::fmShareDenyWrite);
        if (!RecoverInterruptedMP4Save(MP4FileName, file))
            return MP4TAGLIBRARY_ERROR_OPENING_FILE; // a journal we cannot apply: touch nothing
        const int64_t size = file.Size();
        // Above the limit the scratch data go to files; at or below it memory serves.
        const bool scratchInFiles = size > UseMemoryForTempDataMaxFileSize;
        if (size == 0) {
            // Nothing of the user's to protect: an empty file just receives the atoms.
            std::optional<TMP4FaultStream> fault;
            if (MP4SaveFaultArmed())
                fault.emplace(file);
            TStream& target = fault ? static_cast<TStream&>(*fault) : file;
            const int32_t result =
                SaveToStream(target, true, KeepPadding, scratchInFiles ? MP4FileName : fs::path());
            MP4SaveFaultPoint();
            file.Sync();
            return result;
        }
        return TMP4SaveWriter::SaveFile(*this, file, MP4FileName, KeepPadding, scratchInFiles);
    } catch (const std::exception&) {
        return MP4TAGLIBRARY_ERROR_OPENING_FILE;
    }
}

} // namespace sonimage::tags
