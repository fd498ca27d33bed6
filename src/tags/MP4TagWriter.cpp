// Writing: SetText, the serialisation of the moov's metadata, the stream save with its
// in-place and moving cases, the chunk offset passes, and the crash-safe file save.
#include "base/FileStream.h"
#include "tags/BufferedStream.h"
#include "tags/MP4AtomIO.h"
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

// Copies an atom whose header was just read, header included.
void CopyAtomWhole(TStream& From, TStream& To, uint64_t Size, bool Large)
{
    From.Seek(-HeaderLength(Large), base::soCurrent);
    To.CopyFrom(From, static_cast<int64_t>(Size));
}

// A child that claims more than its parent holds would drag foreign bytes into the new moov.
void CheckInside(int64_t ChildStart, uint64_t Size, int64_t ParentEnd, const TAtomName& Name)
{
    if (static_cast<uint64_t>(ParentEnd - ChildStart) < Size)
        throw EMP4CorruptAtom("Corrupted MP4 file. Atom name: " + std::string(Name.begin(), Name.end()));
}

} // namespace

// What a save found and decided before writing anything.
struct TMP4SavePlan {
    int64_t StreamSize = 0;
    int64_t MoovPos = 0;
    int64_t OldSpace = 0;
    int64_t OldMdat = -1;
    uint64_t NewIlstSize = 8;
    uint64_t NewMoov = 0;
    int64_t Padding = 0;
    bool Moving = true;

    int64_t WritePos() const { return MoovPos > 0 ? MoovPos : StreamSize; }
    int64_t RestStart() const { return MoovPos > 0 ? MoovPos + OldSpace : StreamSize; }
    uint64_t NewRegion() const { return NewMoov + static_cast<uint64_t>(Padding); }
};

class TMP4SaveWriter {
public:
    // Scans the stream, fills the moov, udta and meta scratch streams and decides the
    // layout. Reads only; a corrupt atom raises before anything is written.
    static TMP4SavePlan Plan(TMP4Tag& Tag, TStream& S, bool KeepPadding, TScratch& Scratch)
    {
        TMP4SavePlan p;
        const int64_t size = S.Size();
        p.StreamSize = size;
        const int64_t calculated = Tag.CalculateSize();
        p.NewIlstSize = calculated == 0 ? 8 : static_cast<uint64_t>(calculated);
        S.SetPosition(0);
        int64_t mdatSize = 0;
        FindMdatAtom(S, p.OldMdat, mdatSize);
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
                        CollectUdta(S, cEnd, size, Scratch);
                    S.SetPosition(cEnd);
                } else if (Is(name, "free")) {
                    SkipAtom(S, asize, large);
                } else {
                    CopyAtomWhole(S, Scratch.Moov(), asize, large);
                }
            }
        }

        // Sizes and padding.
        auto add = [](uint64_t total, uint64_t part, uint64_t header) {
            return total + part + header > 0xFFFFFFFFull ? total + part + header + 8 : total + part + header;
        };
        uint64_t newMoov = p.NewIlstSize;
        newMoov = add(newMoov, static_cast<uint64_t>(Scratch.Meta().Size()), 12);
        newMoov = add(newMoov, static_cast<uint64_t>(Scratch.Udta().Size()), 8);
        newMoov = add(newMoov, static_cast<uint64_t>(Scratch.Moov().Size()), 8);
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
        return p;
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

    // Runs the chunk offset passes when the first mdat moved; 0, 11 or 12.
    static int32_t FixOffsets(TStream& S, int64_t OldMdat, int64_t NewMdat, TStream* PassTarget = nullptr)
    {
        if (NewMdat == OldMdat)
            return MP4TAGLIBRARY_SUCCESS;
        TStream& t = PassTarget ? *PassTarget : S;
        t.SetPosition(0);
        if (!UpdateStcoOffsets(t, static_cast<uint32_t>(static_cast<uint64_t>(NewMdat - OldMdat))))
            return MP4TAGLIBRARY_ERROR_UPDATE_stco;
        t.SetPosition(0);
        if (!UpdateCo64Offsets(t, static_cast<uint64_t>(NewMdat - OldMdat)))
            return MP4TAGLIBRARY_ERROR_UPDATE_co64;
        return MP4TAGLIBRARY_SUCCESS;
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

    static void CollectUdta(TStream& S, int64_t UdtaEnd, int64_t Size, TScratch& Scratch)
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
                        if (Is(n, "ilst") || Is(n, "free"))
                            SkipAtom(S, sz, lg);
                        else
                            CopyAtomWhole(S, Scratch.Meta(), sz, lg);
                    }
                }
                S.SetPosition(cEnd);
            } else if (Is(name, "free")) {
                SkipAtom(S, asize, large);
            } else {
                CopyAtomWhole(S, Scratch.Udta(), asize, large);
            }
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
    const TMP4SavePlan p = TMP4SaveWriter::Plan(*this, s, KeepPadding, scratch);
    if (p.Moving && p.RestStart() < p.StreamSize) {
        s.SetPosition(p.RestStart());
        scratch.Rest().CopyFrom(s, p.StreamSize - p.RestStart());
    }
    s.SetPosition(p.WritePos());
    TMP4SaveWriter::WriteMoov(*this, s, p, scratch);
    if (p.Moving) {
        s.SetSize(s.Position());
        if (scratch.Rest().Size() > 0) {
            scratch.Rest().SetPosition(0);
            s.CopyFrom(scratch.Rest(), scratch.Rest().Size());
        }
    }
    s.SetPosition(0);
    int64_t newMdat = -1, mdatSize = 0;
    FindMdatAtom(s, newMdat, mdatSize);
    const int32_t result = TMP4SaveWriter::FixOffsets(s, p.OldMdat, newMdat);
    if (buffer)
        buffer->Flush(); // a write error must not pass for a successful save
    return result;
}

// ---- file save -----------------------------------------------------------------------

namespace {

// Copies [From, From + Count) of Source to Target's position in 1 MiB blocks. The first
// block is cut so that the later ones land on page boundaries of the target: whole-page
// writes make the final flush of a moved media region markedly cheaper.
void CopyRange(TStream& Source, int64_t From, TStream& Target, int64_t Count)
{
    if (Count <= 0)
        return;
    Source.SetPosition(From);
    const int64_t misalignment = Target.Position() % 4096;
    if (misalignment != 0) {
        const int64_t head = std::min(Count, 4096 - misalignment);
        Target.CopyFrom(Source, head);
        Count -= head;
    }
    if (Count > 0)
        Target.CopyFrom(Source, Count);
}

} // namespace

int32_t TMP4SaveWriter::SaveFile(TMP4Tag& Tag, base::TFileStream& File, const fs::path& Path, bool KeepPadding,
                                 bool ScratchInFiles)
{
    Tag.FLoaded = false;
    Tag.Flags = 0;
    Tag.FileName = ScratchInFiles ? Path : fs::path();
    TScratch scratch(Tag.FileName, false);
    TMP4SavePlan p;
    {
        TBufferedStream in(File);
        p = Plan(Tag, in, KeepPadding, scratch);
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
        int32_t result = MP4TAGLIBRARY_SUCCESS;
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

            CopyRange(File, 0, target, p.MoovPos);
            TMemoryStream moov;
            WriteMoov(Tag, moov, p, scratch);
            target.SetPosition(p.MoovPos);
            target.WriteBuffer(moov.Memory(), moov.Size());
            CopyRange(File, p.RestStart(), target, p.StreamSize - p.RestStart());

            int64_t newMdat = -1, mdatSize = 0;
            {
                TBufferedStream in(target);
                FindMdatAtom(in, newMdat, mdatSize);
            }
            // The chunk tables live in the new moov: correct them in memory, then write it again.
            result = FixOffsets(target, p.OldMdat, newMdat, &moov);
            if (result != MP4TAGLIBRARY_SUCCESS) {
                // Wrong offsets would make the video unplayable: the old file stays.
                std::error_code ec;
                fs::remove(newName, ec);
                return result;
            }
            if (newMdat != p.OldMdat) {
                target.SetPosition(p.MoovPos);
                target.WriteBuffer(moov.Memory(), moov.Size());
            }
            MP4SaveFaultPoint();
            out.Sync();
        }
        MP4SaveFaultPoint();
        fs::rename(newName, Path);
        base::SyncDirectoryOf(Path);
        return result;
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
