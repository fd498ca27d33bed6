#pragma once
// Crash safety of MP4 metadata saves.
//
// A save that moves media data writes the new file beside the old one and renames it over
// the old one, so the path always names a complete file. A save that rewrites only the moov
// region first stores the bytes it will overwrite in an undo journal beside the MP4 and
// makes it durable; an interrupted save is undone the next time the file is loaded or
// saved. Media data are never written in place.
#include "base/FileStream.h"
#include "base/Stream.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace sonimage::formats {

// "<file>.unfinished-tag-save.undo": the bytes an unfinished save overwrote.
std::filesystem::path MP4SaveJournalName(const std::filesystem::path& MP4FileName);
// "<file>.unfinished-tag-save.new": a new file that was never renamed into place.
std::filesystem::path MP4SaveNewFileName(const std::filesystem::path& MP4FileName);

// The file a save really rewrites: the target of a symbolic link, so that renaming a new
// file into place never replaces the link itself.
std::filesystem::path ResolveMP4FileName(const std::filesystem::path& MP4FileName);

// Undoes a save that was cut short and removes what it left. True when there was nothing
// to do or the file is restored; false when a journal exists that cannot be applied (the
// file is then left exactly as it is). Cheap when nothing was left behind.
bool RecoverInterruptedMP4Save(const std::filesystem::path& MP4FileName);
// The same on a file the caller holds open for reading and writing.
bool RecoverInterruptedMP4Save(const std::filesystem::path& MP4FileName, base::TFileStream& File);

// Stores File's bytes [Offset, Offset + Length) with what is needed to put them back, and
// makes the journal durable before returning.
void WriteMP4SaveJournal(const std::filesystem::path& MP4FileName, base::TFileStream& File, int64_t Offset,
                         int64_t Length, int64_t NewFileSize);
// The save is complete and durable: drops the journal.
void RemoveMP4SaveJournal(const std::filesystem::path& MP4FileName);

// ---- fault injection for the crash-safety tests -----------------------------------------
// Every write, size change, sync, rename and removal of a save is a step. When armed, the
// step after StepsAllowed fails: once (FailOnce), for good like a full disk
// (FailFromThenOn), or by killing the process on the spot (KillProcess).
enum class TMP4FaultMode { FailOnce, FailFromThenOn, KillProcess };
void ArmMP4SaveFault(int64_t StepsAllowed, TMP4FaultMode Mode);
void DisarmMP4SaveFault();
bool MP4SaveFaultArmed();
// Steps counted since the last ArmMP4SaveFault.
int64_t MP4SaveFaultSteps();
// Marks one step; raises EWriteError (or dies) when the armed fault is due.
void MP4SaveFaultPoint();

// A stream whose writes and size changes are steps. Saves put it around the files they
// write only while a fault is armed.
class TMP4FaultStream : public base::TStream {
public:
    explicit TMP4FaultStream(base::TStream& Stream) : FStream(Stream) {}
    int32_t Read(void* Buffer, int32_t Count) override { return FStream.Read(Buffer, Count); }
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, base::TSeekOrigin Origin) override { return FStream.Seek(Offset, Origin); }
    int64_t GetSize() override { return FStream.GetSize(); }
    void SetSize(int64_t NewSize) override;

private:
    base::TStream& FStream;
};

} // namespace sonimage::formats
