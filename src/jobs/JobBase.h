#pragma once
// What the song job and the album job share: their states and the signals a face follows,
// ffmpeg's lookup and main runner, the files they make beside the MP4 (removed whatever
// happens), what a failed run said, the limit on a video's length, the time remaining and
// the cancel. Each job is its own state machine on top.
#include "base/Failure.h"
#include "base/ScratchFiles.h"
#include "ffmpeg/ConsoleRunner.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::workflow {

// The job's states; StateChanged carries them as int.
enum JobState : int32_t { jsIdle = 0, jsProbing = 1, jsEncoding = 2, jsCancelling = 3 };

enum class EncodingOutcome {
    Finished,      // the MP4 is complete, with its tags
    Terminated,    // cancelled
    Failed,        // see Reason; nothing of the user's was changed
    FFmpegMissing, // nothing was started
};

using base::RemoveIfPresent;
using base::ReplaceExtension;

// Texts for the log and for messages: a path, and a line of ffmpeg's output.
QString PathText(const std::filesystem::path& Path);
QString Utf16Text(std::u16string_view Value);

// Milliseconds on a steady clock, as a 32-bit count that wraps.
uint32_t TickCount();

// The places ffmpeg was looked for, as the FFmpegMissing signal carries them.
QStringList SearchedPlaces(const std::vector<std::filesystem::path>& Places);
// Position of the progress bar for ffmpeg's time T of audio Mp3Length ms long (not clamped).
int64_t EncodingProgress(int64_t T, int64_t Mp3Length);
// Milliseconds left when Elapsed ms have encoded T ms of Mp3Length ms.
int64_t RemainingTimeMs(int64_t Mp3Length, uint32_t Elapsed, int64_t T);

// ffmpeg's time texts hold two digits of hours.
inline constexpr int64_t kLongestVideoMs = 100LL * 3600 * 1000;

class JobBase : public QObject {
    Q_OBJECT
public:
    ~JobBase() override;

    int32_t State() const { return FState; }
    // In the probe or the encode, ffmpeg is killed and the job ends as Terminated. Idle or
    // already cancelling: nothing happens.
    void Cancel();
    // The file ffmpeg writes; it becomes the MP4 when the job has finished.
    const std::filesystem::path& PartialMp4FileName() const { return FPartialMp4; }
    const std::filesystem::path& FFmpegProgram() const { return FFFmpeg; }

signals:
    void Log(const QString& Line);       // ffmpeg's lines, the lengths found, the arguments
    void Status(const QString& Text);    // one line for the face's status text
    void Progress(int Position);         // 0..1000
    void StateChanged(int State);        // after every change of State()
    void FFmpegMissing(const QStringList& Searched); // the places looked at

protected:
    explicit JobBase(QObject* Parent);

    // The main runner's lines and end.
    virtual void RunnerRead(const TerminalLine& Line) = 0;
    virtual void RunnerEnded(const ConsoleRunnerEnd& End) = 0;
    // The job ends as Failed, or as Terminated after a cancel.
    virtual void Fail(const base::Failure& Why) = 0;
    virtual void EndCancelled() = 0;

    bool Running() const { return FState == jsProbing || FState == jsEncoding; }
    void SetState(int32_t State);
    void Fail(base::FailureKind Kind, const QString& Message);
    // Finds ffmpeg (FFFmpeg); false, with FFmpegMissing emitted, when it is nowhere.
    bool LookUpFFmpeg();
    // Starts ffmpeg on Runner (the main one by default), the failure to start it reported.
    bool Start(ConsoleRunner& Runner, const std::vector<std::string>& Arguments);
    bool Start(const std::vector<std::string>& Arguments) { return Start(*FRunner, Arguments); }
    // Logs Arguments as "ffmpeg param:" and starts them; false when a handler of that line
    // cancelled the job or ffmpeg did not start.
    bool LogAndStart(ConsoleRunner& Runner, const std::vector<std::string>& Arguments);
    // The main runner replaced by a fresh one when a run outlives the job's end, so the next
    // job finds it free and its files are not written behind its back.
    void StopRun();

    // The partial MP4 beside Target, made exclusively; false when it cannot be (the job has
    // failed then).
    bool CreatePartialFile(const std::filesystem::path& Target);
    // A file beside the partial MP4 under its name, made exclusively, holding Text, and removed
    // when the job ends; empty when it cannot be made (the job has failed then).
    std::filesystem::path CreateStepFile(const std::string& Suffix, const std::string& Text = {});
    // A file the job made, removed when it ends.
    void RemoveAtEnd(const std::filesystem::path& File);
    // Removes every file the job made, the partial MP4 included.
    void RemoveTemporaryFiles();

    // Each run's last line and first line that names a cause, for a failure message.
    void StartRunText();
    void KeepRunText(const TerminalLine& Line, bool Causes);
    QString FailureText() const;
    // The length measure's report (LengthMeasureArguments) into FMeasuredUs; its other lines
    // are errors, logged and kept for a failure message.
    void ReadMeasureOutput(const TerminalLine& Line);

    // ffmpeg at T ms of TotalMs, ElapsedMs after its run started: the bar and the time left.
    void ReportProgress(int64_t T, int64_t TotalMs, int64_t ElapsedMs);

    std::unique_ptr<ConsoleRunner> FRunner;
    std::filesystem::path FFFmpeg;
    std::filesystem::path FPartialMp4;
    int32_t FState = jsIdle;
    QString FLastLine;   // ffmpeg's last non-empty line
    QString FFirstCause; // the run's first line that names a cause (NamesACause)
    int64_t FMeasuredUs = -1;

private:
    void NewRunner();

    std::vector<std::filesystem::path> FTemporaryFiles;
};

} // namespace sonimage::workflow
