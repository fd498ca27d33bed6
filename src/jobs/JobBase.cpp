/*
 * Carries what jobs driving ffmpeg share: finding it, starting runs, progress, kept error text,
 * cancel and clean-up. A job looks up the program, makes the partial MP4, then any step files
 * named after it, and starts runs whose lines and end come back through RunnerRead and
 * RunnerEnded. FState is the shared gate: LogAndStart and Cancel ask Running(), and a signal
 * handler may change it in the middle of a call. Failures other than a missing ffmpeg go through
 * the virtual Fail, after which a helper only returns false or an empty path.
 */
#include "jobs/JobBase.h"

#include "base/ScratchFiles.h"
#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegLookup.h"
#include "ffmpeg/FFmpegOutput.h"
#include "ffmpeg/RunText.h"
#include "jobs/SongLength.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

namespace sonimage::workflow {
namespace fs = std::filesystem;

QString PathText(const fs::path& Path) { return QString::fromStdString(Path.string()); }

QString Utf16Text(std::u16string_view Value)
{
    return QString::fromUtf16(Value.data(), static_cast<qsizetype>(Value.size()));
}

uint32_t TickCount()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned
    // subtraction of two ticks stays right across one wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QStringList SearchedPlaces(const std::vector<fs::path>& Places)
{
    QStringList searched;
    for (const fs::path& place : Places)
        searched << PathText(place);
    return searched;
}

// Thousandths of the length: 30000 of 120000 ms gives 250. An unknown length (0 or less) gives 0
// instead of a division by zero.
int64_t EncodingProgress(int64_t T, int64_t Mp3Length)
{
    if (Mp3Length <= 0)
        return 0;
    return static_cast<int64_t>(std::trunc(static_cast<double>(T) / static_cast<double>(Mp3Length) * 1000.0));
}

// Scales the elapsed time up to the whole length, then takes off what has passed: 120000 ms of
// audio with 30000 done in 10000 gives a total of 40000, so 30000 are left. T must not be 0;
// ReportProgress returns before that case.
int64_t RemainingTimeMs(int64_t Mp3Length, uint32_t Elapsed, int64_t T)
{
    const double total = std::trunc(static_cast<double>(Mp3Length * static_cast<int64_t>(Elapsed)) /
                                    static_cast<double>(T));
    return static_cast<int64_t>(total) - static_cast<int64_t>(Elapsed);
}

JobBase::JobBase(QObject* Parent) : QObject(Parent) { NewRunner(); }

JobBase::~JobBase()
{
    // The callbacks lead to pure virtual methods whose overrides are already destroyed here, so
    // they are unhooked before the runner goes.
    FRunner->OnRead = nullptr;
    FRunner->OnTerminate = nullptr;
    FRunner.reset(); // kills a running ffmpeg and waits for it
    // Comes after the runner's end, so ffmpeg is no longer writing the files being removed.
    RemoveTemporaryFiles();
}

void JobBase::NewRunner()
{
    FRunner = std::make_unique<ConsoleRunner>();
    FRunner->OnRead = [this](const TerminalLine& Line) { RunnerRead(Line); };
    FRunner->OnTerminate = [this](const ConsoleRunnerEnd& End) { RunnerEnded(End); };
}

void JobBase::StopRun()
{
    if (!FRunner->Watching())
        return;
    // Unhooked first, so the discarded run cannot report lines or an end to a job that is already
    // over.
    FRunner->OnRead = nullptr;
    FRunner->OnTerminate = nullptr;
    NewRunner();
}

void JobBase::SetState(int32_t State)
{
    // Stored before the signal, so a handler that reads State() sees the new value. A handler may
    // also call Cancel, so callers cannot assume State is still in force afterwards.
    FState = State;
    emit StateChanged(State);
}

void JobBase::Cancel()
{
    if (!Running())
        return;
    // Set before the kill, so whatever the kill sets off already finds Running() false.
    SetState(jsCancelling);
    // The main run's end reports the cancel. Nothing there to kill (never started, or the
    // song job waits for its clip): the cancel ends here, never stuck.
    if (!FRunner->Kill())
        EndCancelled();
}

void JobBase::Fail(base::FailureKind Kind, const QString& Message)
{
    Fail(base::Failure{Kind, Message.toStdString()});
}

bool JobBase::LookUpFFmpeg()
{
    const FFmpegLookup lookup = FindFFmpeg();
    if (!lookup.Program) {
        emit FFmpegMissing(SearchedPlaces(lookup.Searched));
        return false;
    }
    // Assigned only on success; a failed lookup leaves the earlier path and the job's state as
    // they were.
    FFFmpeg = *lookup.Program;
    return true;
}

bool JobBase::Start(ConsoleRunner& Runner, const std::vector<std::string>& Arguments)
{
    if (const base::MaybeFailure failure = Runner.Run(FFFmpeg, Arguments)) {
        Fail(base::FailureKind::Program, tr("Cannot start ffmpeg: %1").arg(QString::fromStdString(failure->Message)));
        return false;
    }
    return true;
}

bool JobBase::LogAndStart(ConsoleRunner& Runner, const std::vector<std::string>& Arguments)
{
    emit Log("ffmpeg param:" + ArgumentText(Arguments));
    // A handler of that line may have cancelled the job: nothing more is started then.
    return Running() && Start(Runner, Arguments);
}

bool JobBase::CreatePartialFile(const fs::path& Target)
{
    const base::Expected<fs::path> partial = base::CreatePartialMp4(Target);
    if (!partial) {
        Fail(partial.Why());
        return false;
    }
    // Kept only once the file was really made, so the clean-up never removes a partial file that
    // this job failed to create.
    FPartialMp4 = *partial;
    return true;
}

fs::path JobBase::CreateStepFile(const std::string& Suffix, const std::string& Text)
{
    // The name derives from the partial MP4, so CreatePartialFile must have succeeded before.
    const fs::path file = base::ReplaceExtension(FPartialMp4, Suffix);
    if (const base::MaybeFailure failure = base::CreateExclusive(file)) {
        Fail(*failure);
        return {};
    }
    // Registered after the exclusive creation, so a file that was already there is not deleted,
    // and before the writing, so a half-written one is.
    RemoveAtEnd(file);
    if (!Text.empty()) {
        if (const base::MaybeFailure failure = base::WriteTextFile(file, Text)) {
            Fail(*failure);
            return {};
        }
    }
    return file;
}

void JobBase::RemoveAtEnd(const fs::path& File) { FTemporaryFiles.push_back(File); }

void JobBase::RemoveTemporaryFiles()
{
    for (const fs::path& file : FTemporaryFiles)
        base::RemoveIfPresent(file);
    // Both the list and the partial path are emptied, so a later call does not remove files of the
    // same names again.
    FTemporaryFiles.clear();
    base::RemoveIfPresent(FPartialMp4);
    FPartialMp4.clear();
}

// Needed before each run: the first cause is only filled while empty, so one left from an earlier
// run would hide the new one.
void JobBase::StartRunText()
{
    FLastLine.clear();
    FFirstCause.clear();
}

void JobBase::KeepRunText(const TerminalLine& Line, bool Causes)
{
    const QString trimmed = Utf16Text(Line.Text).trimmed();
    // A repeat note says nothing by itself, so the line before it is kept. Growing lines count
    // here, since their complete form replaces them later.
    if (!trimmed.isEmpty() && !IsRepeatNote(Line.Text))
        FLastLine = trimmed;
    // A line still growing could name half a cause.
    if (Causes && Line.Complete && FFirstCause.isEmpty() && NamesACause(Line.Text))
        FFirstCause = trimmed;
}

QString JobBase::FailureText() const { return FailureLines(FFirstCause, FLastLine); }

void JobBase::ReadMeasureOutput(const TerminalLine& Line)
{
    // The report is a dozen key=value lines a second: only its time is kept, and only other
    // lines (errors) reach the log. A line still growing could be a cut number.
    if (!Line.Complete)
        return;
    if (const QString error = ReadMeasureLine(Line.Text, FMeasuredUs); !error.isEmpty()) {
        // The assignment happens before the handlers run, so FailureText already includes this
        // line if one of them asks.
        emit Log(FLastLine = error);
        if (FFirstCause.isEmpty() && NamesACause(Line.Text))
            FFirstCause = error;
    }
}

void JobBase::ReportProgress(int64_t T, int64_t TotalMs, int64_t ElapsedMs)
{
    // Clamped because ffmpeg can run past the probed length: 130000 of 120000 ms gives 1083, shown
    // as 1000.
    emit Progress(static_cast<int>(std::clamp<int64_t>(EncodingProgress(T, TotalMs), 0, 1000)));
    if (T <= 0)
        return;
    // Past the probed duration ffmpeg is about to end: nothing is left, not a negative time.
    const int64_t remaining =
        std::clamp<int64_t>(RemainingTimeMs(TotalMs, static_cast<uint32_t>(ElapsedMs), T), 0, INT32_MAX);
    emit Status("Time Remaining: " + Utf16Text(FormatTimeHMS(static_cast<int32_t>(remaining))));
}

} // namespace sonimage::workflow
