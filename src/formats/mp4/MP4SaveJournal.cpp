// Undo journal for saves that rewrite the moov region in place, and the fault-injection
// hook the crash-safety tests drive.
#include "formats/mp4/MP4SaveJournal.h"

#include "formats/mp4/MP4AtomIO.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>
#include <zlib.h>

namespace sonimage::formats {

namespace fs = std::filesystem;
using base::TFileStream;

namespace {

// Journal layout, big-endian: magic, version, old file size, region offset, region length,
// new file size, CRC-32 of the 64 KiB before the region (binds the journal to this file),
// CRC-32 of everything before it plus the saved bytes; then the saved bytes.
constexpr char kMagic[8] = {'S', 'N', 'M', 'P', '4', 'U', 'N', 'D'};
constexpr uint32_t kJournalVersion = 1;
// 8 magic + 4 version + 4 × 8 for sizes and offsets + 2 × 4 for the CRCs = 52; the saved bytes
// start right here, so Encode, ReadJournal and the undo must agree on it.
constexpr int kHeaderSize = 52;
constexpr int64_t kAnchorBytes = 65536;
constexpr int32_t kBlock = 1 << 20;

std::atomic<bool> gArmed{false};
std::atomic<int64_t> gAllowed{0};
std::atomic<int64_t> gSteps{0};
TMP4FaultMode gMode = TMP4FaultMode::FailOnce;

// Appends to the file name itself, without a separator, so the result stays in the same directory
// as the MP4.
fs::path WithSuffix(const fs::path& p, const char* suffix)
{
    fs::path r = p;
    r += suffix;
    return r;
}

// Reads in blocks of at most 1 MiB and passes the running value back to zlib, so a CRC begun over
// the header can continue over the saved bytes. It moves the stream's position, so callers must
// seek again before they copy.
uint32_t CrcRange(base::TStream& s, int64_t offset, int64_t length, uint32_t crc = 0)
{
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(length, 1), kBlock)));
    s.SetPosition(offset);
    while (length > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, kBlock));
        s.ReadBuffer(block.data(), n);
        crc = static_cast<uint32_t>(crc32(crc, block.data(), static_cast<uInt>(n)));
        length -= n;
    }
    return crc;
}

struct Header {
    int64_t OldSize = 0, Offset = 0, Length = 0, NewSize = 0;
    uint32_t AnchorCrc = 0, Crc = 0;
};

void Encode(const Header& h, uint8_t* out)
{
    std::memcpy(out, kMagic, 8);
    mp4io::PutBE(out + 8, kJournalVersion, 4);
    mp4io::PutBE(out + 12, static_cast<uint64_t>(h.OldSize), 8);
    mp4io::PutBE(out + 20, static_cast<uint64_t>(h.Offset), 8);
    mp4io::PutBE(out + 28, static_cast<uint64_t>(h.Length), 8);
    mp4io::PutBE(out + 36, static_cast<uint64_t>(h.NewSize), 8);
    mp4io::PutBE(out + 44, h.AnchorCrc, 4);
    mp4io::PutBE(out + 48, h.Crc, 4);
}


// A complete journal, or nothing when it was cut short while being written.
std::optional<Header> ReadJournal(TFileStream& j)
{
    uint8_t raw[kHeaderSize];
    const int64_t size = j.Size();
    // A save cut short while writing its journal can leave fewer than 52 bytes, so the size is
    // tested before any field is decoded.
    if (size < kHeaderSize || j.Read(raw, kHeaderSize) != kHeaderSize || std::memcmp(raw, kMagic, 8) != 0 ||
        mp4io::GetBE(raw + 8, 4) != kJournalVersion)
        return std::nullopt;
    Header h;
    h.OldSize = static_cast<int64_t>(mp4io::GetBE(raw + 12, 8));
    h.Offset = static_cast<int64_t>(mp4io::GetBE(raw + 20, 8));
    h.Length = static_cast<int64_t>(mp4io::GetBE(raw + 28, 8));
    h.NewSize = static_cast<int64_t>(mp4io::GetBE(raw + 36, 8));
    h.AnchorCrc = static_cast<uint32_t>(mp4io::GetBE(raw + 44, 4));
    h.Crc = static_cast<uint32_t>(mp4io::GetBE(raw + 48, 4));
    // Values of 2^63 and above turn negative in the casts and are refused here. Offset is tested
    // against OldSize first, so the subtraction cannot go negative. The size must match exactly:
    // with Length 6000 the journal has to be 6052 bytes long.
    if (h.OldSize < 0 || h.Offset < 0 || h.Length < 0 || h.NewSize < 0 || h.Offset > h.OldSize ||
        h.Length > h.OldSize - h.Offset || size != kHeaderSize + h.Length)
        return std::nullopt;
    // Covers the first 48 bytes only, because the last four hold this very CRC.
    uint32_t crc = static_cast<uint32_t>(crc32(0, raw, 48));
    if (CrcRange(j, kHeaderSize, h.Length, crc) != h.Crc)
        return std::nullopt;
    return h;
}

// Syncs the directory after the removal; otherwise a power loss could bring a journal back, and
// the next load would undo a finished save. A file that is already gone is no error: remove
// returns false with ec clear.
void RemoveDurably(const fs::path& p)
{
    MP4SaveFaultPoint();
    std::error_code ec;
    if (fs::remove(p, ec))
        base::SyncDirectoryOf(p);
    else if (ec)
        throw base::EWriteError("Cannot remove \"" + p.string() + "\": " + ec.message());
}

} // namespace

fs::path MP4SaveJournalName(const fs::path& MP4FileName) { return WithSuffix(MP4FileName, ".unfinished-tag-save.undo"); }
fs::path MP4SaveNewFileName(const fs::path& MP4FileName) { return WithSuffix(MP4FileName, ".unfinished-tag-save.new"); }

// ---- fault injection ------------------------------------------------------------------

void ArmMP4SaveFault(int64_t StepsAllowed, TMP4FaultMode Mode)
{
    gMode = Mode;
    gAllowed = StepsAllowed;
    gSteps = 0;
    // Armed last, so that a thread that sees the flag also sees the mode, limit and count set
    // above.
    gArmed = true;
}

// Leaves the step count alone, so it can still be read after a run.
void DisarmMP4SaveFault() { gArmed = false; }
bool MP4SaveFaultArmed() { return gArmed; }
int64_t MP4SaveFaultSteps() { return gSteps; }

void MP4SaveFaultPoint()
{
    if (!gArmed)
        return;
    const int64_t step = ++gSteps;
    // With StepsAllowed 2, steps 1 and 2 pass and step 3 fails. FailOnce then lets step 4 through,
    // while FailFromThenOn fails it too.
    const bool due = gMode == TMP4FaultMode::FailFromThenOn ? step > gAllowed : step - 1 == gAllowed;
    if (!due)
        return;
    if (gMode == TMP4FaultMode::KillProcess)
        std::raise(SIGKILL);
    throw base::EWriteError("Stream write error (injected fault at step " + std::to_string(step) + ")");
}

int32_t TMP4FaultStream::Write(const void* Buffer, int32_t Count)
{
    // Counted before the call is forwarded, so a step that fails has written nothing.
    MP4SaveFaultPoint();
    return FStream.Write(Buffer, Count);
}

void TMP4FaultStream::SetSize(int64_t NewSize)
{
    MP4SaveFaultPoint();
    FStream.SetSize(NewSize);
}

// ---- journal --------------------------------------------------------------------------

void WriteMP4SaveJournal(const fs::path& MP4FileName, TFileStream& File, int64_t Offset, int64_t Length,
                         int64_t NewFileSize)
{
    Header h;
    h.OldSize = File.Size();
    h.Offset = Offset;
    h.Length = Length;
    h.NewSize = NewFileSize;
    // The anchor lies in front of the region, which the save leaves alone, so it still matches
    // after a partial overwrite. Offset 100000 gives bytes 34464 to 99999; Offset 40 gives just
    // the first 40.
    const int64_t anchor = std::max<int64_t>(0, Offset - kAnchorBytes);
    h.AnchorCrc = CrcRange(File, anchor, Offset - anchor);
    uint8_t raw[kHeaderSize];
    // Encoded twice: the first pass supplies the 48 bytes the CRC is taken over, the second stores
    // the finished CRC.
    Encode(h, raw);
    h.Crc = CrcRange(File, Offset, Length, static_cast<uint32_t>(crc32(0, raw, 48)));
    Encode(h, raw);

    const fs::path name = MP4SaveJournalName(MP4FileName);
    TFileStream journal(name, base::fmCreate | base::fmShareExclusive);
    std::optional<TMP4FaultStream> fault;
    if (MP4SaveFaultArmed())
        fault.emplace(journal);
    base::TStream& out = fault ? static_cast<base::TStream&>(*fault) : journal;
    out.WriteBuffer(raw, kHeaderSize);
    // The CRC pass above left the position elsewhere.
    File.SetPosition(Offset);
    if (Length > 0)
        out.CopyFrom(File, Length);
    // Sync goes to the journal directly and not through the fault stream, so it is counted as a
    // step by hand. The directory is synced afterwards to make the new name durable as well as the
    // contents.
    MP4SaveFaultPoint();
    journal.Sync();
    base::SyncDirectoryOf(name);
}

void RemoveMP4SaveJournal(const fs::path& MP4FileName) { RemoveDurably(MP4SaveJournalName(MP4FileName)); }

fs::path ResolveMP4FileName(const fs::path& MP4FileName)
{
    std::error_code ec;
    if (fs::is_symlink(MP4FileName, ec)) {
        // Leads to the final target, so the journal and new file are looked for beside the real
        // MP4. If the link cannot be resolved, the name is returned as given.
        fs::path target = fs::canonical(MP4FileName, ec);
        if (!ec)
            return target;
    }
    return MP4FileName;
}

bool RecoverInterruptedMP4Save(const fs::path& Name)
{
    const fs::path MP4FileName = ResolveMP4FileName(Name);
    std::error_code ec;
    if (!fs::exists(MP4SaveJournalName(MP4FileName), ec) && !fs::exists(MP4SaveNewFileName(MP4FileName), ec))
        return true;
    try {
        TFileStream file(MP4FileName, base::fmOpenReadWrite | base::fmShareDenyWrite);
        return RecoverInterruptedMP4Save(MP4FileName, file);
    } catch (const std::exception&) {
        return false; // in use by a save, or not writable: leave everything as it is
    }
}

// Uses the name as given and does not follow links, so the caller must pass one that
// ResolveMP4FileName has already handled.
bool RecoverInterruptedMP4Save(const fs::path& MP4FileName, TFileStream& File)
{
    try {
        std::error_code ec;
        // A new file that was never renamed into place: the old file is complete.
        const fs::path partial = MP4SaveNewFileName(MP4FileName);
        if (fs::exists(partial, ec))
            RemoveDurably(partial);

        const fs::path name = MP4SaveJournalName(MP4FileName);
        if (!fs::exists(name, ec))
            return true;
        std::optional<Header> h;
        {
            TFileStream journal(name, base::fmOpenRead | base::fmShareDenyWrite);
            h = ReadJournal(journal);
            if (h) {
                // Only a journal made for this very file is applied.
                const int64_t size = File.Size();
                // The save may have stopped before or after changing the size, so anything between
                // the two is accepted: 1000 to 1200 bytes for a save growing the file from 1000 to
                // 1200. Outside that the journal is kept and nothing is written.
                if (size < std::min(h->OldSize, h->NewSize) ||
                    size > std::max({h->OldSize, h->NewSize, h->Offset + h->Length}))
                    return false;
                const int64_t anchor = std::max<int64_t>(0, h->Offset - kAnchorBytes);
                if (CrcRange(File, anchor, h->Offset - anchor) != h->AnchorCrc)
                    return false;
                std::optional<TMP4FaultStream> fault;
                if (MP4SaveFaultArmed())
                    fault.emplace(File);
                base::TStream& out = fault ? static_cast<base::TStream&>(*fault) : File;
                out.SetPosition(h->Offset);
                journal.SetPosition(kHeaderSize);
                if (h->Length > 0)
                    out.CopyFrom(journal, h->Length);
                // Drops what the save had added at the end, or restores the old length. The sync
                // must follow before the journal is removed, since until then the journal is the
                // only sure copy of the old bytes.
                out.SetSize(h->OldSize);
                MP4SaveFaultPoint();
                File.Sync();
            }
            // Without a complete journal the save never touched the file.
        }
        // Comes last, after the journal stream is closed. An undo interrupted earlier finds the
        // journal still there and can be repeated, as it writes the same bytes to the same place.
        RemoveDurably(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace sonimage::formats
