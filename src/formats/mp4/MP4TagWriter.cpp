// Writing: SetText, the serialisation of the moov's metadata, the stream save with its
// in-place, appending and moving cases, and the crash-safe file save.
#include "base/BufferedStream.h"
#include "base/FileStream.h"
#include "base/SystemError.h"
#include "formats/mp4/MP4AtomIO.h"
#include "formats/mp4/MP4BoxWalk.h"
#include "formats/mp4/MP4FileOffsets.h"
#include "formats/mp4/MP4SaveJournal.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sonimage::formats {

namespace fs = std::filesystem;
using namespace mp4io;

namespace {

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

// Zero bytes in blocks through WriteBuffer, so a full disk is reported with its reason.
void WriteZeroBytes(TStream& S, int64_t Count)
{
    static const uint8_t zeros[65536] = {};
    while (Count > 0) {
        const int64_t n = std::min<int64_t>(Count, sizeof zeros);
        S.WriteBuffer(zeros, n);
        Count -= n;
    }
}

// The old moov region when the new moov goes to the end: one free box of its size, zeroed,
// so no text of the old metadata stays behind.
void WriteFreeSpace(TStream& S, int64_t Position, int64_t Size)
{
    TMemoryStream header;
    Require(WriteAtomHeader(header, u"free", static_cast<uint64_t>(Size)));
    S.SetPosition(Position);
    S.WriteBuffer(header.Memory(), header.Size());
    WriteZeroBytes(S, Size - header.Size());
}

// Whether top-level boxes in [From, End) hold media data or fragments that address them.
bool HoldsMediaData(TStream& S, int64_t From, int64_t End)
{
    bool found = false;
    ForEachBox(S, From, End, [&](const TMP4Box& box) {
        if (box.Is("mdat") || box.Is("moof"))
            found = true;
    });
    return found;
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
    // Moving, but nothing behind the old moov region holds media data (a small box of a type
    // we do not know, say): the region becomes free space and the new moov goes to the end,
    // so nothing moves and nothing needs correcting.
    bool AppendMoov = false;
    // Boxes of the old moov, its udta and its meta that the new moov keeps, in order.
    std::vector<TMP4KeptBox> MoovKeep, UdtaKeep, MetaKeep;
    // When the bytes behind the moov move: their shift and the offset corrections.
    int64_t Delta = 0;
    TMP4Splices Splices;
    int32_t ChunkTableError = 0;

    int64_t WritePos() const { return MoovPos > 0 && !AppendMoov ? MoovPos : StreamSize; }
    int64_t RestStart() const { return MoovPos > 0 ? MoovPos + OldSpace : StreamSize; }
    uint64_t NewRegion() const { return NewMoov + static_cast<uint64_t>(Padding); }
    bool MovesData() const { return Moving && !AppendMoov && MoovPos > 0 && RestStart() < StreamSize; }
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
        int64_t moovStart = 0;
        uint64_t moovSize = 0;
        bool moovLarge = false;
        bool behindMoov = false;
        ForEachBox(S, 0, size, [&](const TMP4Box& box) {
            if (behindMoov) {
                if (!box.Is("free"))
                    return false;
                p.OldSpace += static_cast<int64_t>(box.Size);
                return true;
            }
            if (!box.Is("moov"))
                return true;
            // Only space that adjoins what is counted so far can ever be rewritten.
            if (p.MoovPos != 0 && box.Start != p.MoovPos + p.OldSpace)
                return false;
            p.OldSpace += static_cast<int64_t>(box.Size);
            moovStart = box.Start;
            moovSize = box.Size;
            moovLarge = box.HeaderLength == 16;
            if (p.MoovPos == 0)
                p.MoovPos = box.Start;
            behindMoov = box.Size > static_cast<uint64_t>(box.HeaderLength);
            return true;
        });
        if (p.MoovPos == 0) // no moov, or one at offset 0 that cannot be rewritten in place
            p.OldSpace = 0;

        // What the new moov keeps.
        const uint64_t minMoov = moovLarge ? 18 : 10;
        if (p.MoovPos > 0 && moovSize >= minMoov) {
            ForEachBox(S, moovStart + HeaderLength(moovLarge), moovStart + static_cast<int64_t>(moovSize),
                       [&](const TMP4Box& child) {
                           if (child.Is("udta"))
                               CollectUdta(S, child, p);
                           else if (!child.Is("free"))
                               p.MoovKeep.push_back({child.Start, child.Size, false});
                       });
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

        if (p.Moving && p.MoovPos > 0 && p.RestStart() < size && !HoldsMediaData(S, p.RestStart(), size))
            p.AppendMoov = true;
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
            WriteZeroBytes(S, p.Padding - 8);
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

    static void CollectUdta(TStream& S, const TMP4Box& Udta, TMP4SavePlan& p)
    {
        ForEachBox(S, Udta.ContentStart(), Udta.End(), [&](const TMP4Box& child) {
            if (child.Is("meta")) {
                // Its version and flags are not kept: the tag's own are written.
                ForEachBox(S, child.ContentStart() + 4, child.End(), [&](const TMP4Box& item) {
                    if (!item.Is("ilst") && !item.Is("free"))
                        p.MetaKeep.push_back({item.Start, item.Size, true});
                });
            } else if (!child.Is("free")) {
                p.UdtaKeep.push_back({child.Start, child.Size, false});
            }
        });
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

// ---- stream save ---------------------------------------------------------------------

int32_t TMP4Tag::SaveToStream(TStream& MP4Stream, bool Buffered, bool KeepPadding, const fs::path& MP4FileName)
{
    FSaveRefusal.clear();
    FLoaded = false;
    FileName = MP4FileName;
    Flags = 0;
    std::optional<base::TBufferedStream> buffer;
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
    if (p.MovesData()) {
        s.SetPosition(p.RestStart());
        scratch.Rest().CopyFrom(s, p.StreamSize - p.RestStart());
    }
    if (p.AppendMoov)
        WriteFreeSpace(s, p.MoovPos, p.OldSpace);
    s.SetPosition(p.WritePos());
    TMP4SaveWriter::WriteMoov(*this, s, p, scratch);
    if (p.Moving && !p.AppendMoov) {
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
        base::TBufferedStream in(File);
        if (const auto refused = PlanOrRefuse(Tag, in, KeepPadding, p))
            return *refused; // nothing written
        FillScratch(in, p, scratch);
    }
    std::optional<TMP4FaultStream> fault;

    if (!p.MovesData()) {
        // Only the moov region changes (in place, a moov that ends the file, or one whose
        // region becomes free space before the new moov is appended): keep an undo copy of
        // it until the new one is durable. The media data stay where they are.
        const int64_t start = p.AppendMoov ? p.MoovPos : p.WritePos();
        const int64_t oldLength = p.AppendMoov ? p.OldSpace : p.Moving ? p.StreamSize - start : p.OldSpace;
        const int64_t newSize = p.Moving ? p.WritePos() + static_cast<int64_t>(p.NewRegion()) : p.StreamSize;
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
            // Built in memory first: the item writers report a failure without its reason,
            // and a full disk must be named as one.
            TMemoryStream moov;
            WriteMoov(Tag, moov, p, scratch);
            {
                base::TBufferedStream out(target);
                if (p.AppendMoov)
                    WriteFreeSpace(out, p.MoovPos, p.OldSpace);
                out.SetPosition(p.WritePos());
                out.WriteBuffer(moov.Memory(), moov.Size());
                if (p.Moving)
                    out.SetSize(out.Position());
                out.Flush();
            }
            MP4SaveFaultPoint();
            File.Sync();
            RemoveMP4SaveJournal(Path);
        } catch (...) {
            // Put the old bytes back now; if even that fails the journal stays for the next open.
            Tag.FSaveLeftJournal = !RecoverInterruptedMP4Save(Path, File);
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
        Tag.FSaveReplacedFile = true;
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
    FSaveFailure.clear();
    FSaveLeftJournal = FSaveReplacedFile = false;
    bool emptyFile = false;
    // The result codes stay those of the library; the words say what happened.
    auto failed = [&](const std::string& What) {
        FSaveFailure = What + ": " +
                       (FSaveReplacedFile ? "the MP4 holds the new metadata, but they may not be on the disk yet"
                        : FSaveLeftJournal ? "the MP4 is put back as it was the next time it is opened"
                        : emptyFile        ? "the file may hold part of the new metadata"
                                           : "the MP4 is unchanged");
        return MP4TAGLIBRARY_ERROR_OPENING_FILE;
    };
    try {
        const fs::path MP4FileName = ResolveMP4FileName(Name);
        std::error_code ec;
        const bool exists = fs::exists(MP4FileName, ec);
        base::TFileStream file(MP4FileName, exists ? base::fmOpenReadWrite | base::fmShareDenyWrite
                                                   : base::fmCreate | base::fmShareDenyWrite);
        if (!RecoverInterruptedMP4Save(MP4FileName, file)) // a journal we cannot apply: touch nothing
            return failed("an earlier save was interrupted and its undo copy does not match the file");
        const int64_t size = file.Size();
        // Above the limit the scratch data go to files; at or below it memory serves.
        const bool scratchInFiles = size > UseMemoryForTempDataMaxFileSize;
        if (size == 0) {
            // Nothing of the user's to protect: an empty file just receives the atoms.
            emptyFile = true;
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
        const int32_t result = TMP4SaveWriter::SaveFile(*this, file, MP4FileName, KeepPadding, scratchInFiles);
        if (result == MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA)
            FSaveFailure = "the new metadata do not fit in place, and the media data cannot be moved safely because " +
                           FSaveRefusal + ": the MP4 is unchanged";
        else if (result != MP4TAGLIBRARY_SUCCESS)
            FSaveFailure = std::string(MP4ResultText(result)) + ": the MP4 is unchanged";
        return result;
    } catch (const base::EFOpenError& e) {
        return failed(e.what());
    } catch (const base::EFCreateError& e) {
        return failed(e.what());
    } catch (const base::EWriteError& e) {
        return failed(e.SystemError() ? base::SystemErrorText(e.SystemError()) : std::string("writing failed (") + e.what() + ")");
    } catch (const base::EReadError& e) {
        return failed(e.SystemError() ? "reading the file failed: " + base::SystemErrorText(e.SystemError())
                                      : std::string("the file ended before its boxes did"));
    } catch (const EMP4CorruptAtom& e) {
        return failed(std::string("the file is damaged (") + e.what() + ")");
    } catch (const std::filesystem::filesystem_error& e) {
        return failed(e.code().value() ? base::SystemErrorText(e.code().value()) : std::string(e.what()));
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

} // namespace sonimage::formats
