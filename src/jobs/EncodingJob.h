#pragma once
// The video job: probe the MP3's duration with ffmpeg, encode the title picture over the
// audio into an MP4, write the three texts into it. A VideoProject hands it its inputs, the
// same for the window and the command line; everything runs on the thread of its Qt event
// loop.
#include "ffmpeg/ConsoleRunner.h"
#include "imaging/QVBitmap.h"
#include "settings/EncodingMode.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonimage::formats {
struct MpegAudioLength;
}

namespace sonimage::workflow {


struct EncodingJobInput {
    std::filesystem::path Mp3FileName; // Edit4Text
    imaging::TQVBitmap DstBitmap;      // the title picture of the last composition
    std::u16string Title;              // Memo1Text, Edit2Text, Edit3Text as of that composition
    std::u16string Artist;
    std::u16string Comment;
    // The song's album and album artist, written in every mode (empty: none).
    std::u16string Album;
    std::u16string AlbumArtist;
    int32_t Size = 0; // index into VideoSizes (Setup.Size)
    // Where the MP4 goes; empty: the MP3's path with ".mp4" in place of its extension.
    std::filesystem::path Mp4FileName;
    EncodingMode Mode = EncodingMode::Standard;
};

enum class EncodingOutcome {
    Finished,      // the MP4 is complete, with its tags
    Terminated,    // cancelled
    Failed,        // see Reason; nothing of the user's was changed
    FFmpegMissing, // nothing was started
};

struct EncodingJobResult {
    EncodingOutcome Outcome = EncodingOutcome::Failed;
    QString Reason; // a short sentence when Failed
    std::filesystem::path Mp4FileName; // written, or the one that would have been

    int64_t Mp3Length = 0;
    EncodingMode Mode = EncodingMode::Standard; // which mode ran
    bool AudioCopied = false; // fast and compatible modes: the audio stream went in unchanged (else AAC)
    // Failed because the audio file is no audio ffmpeg can read (empty, text, damaged).
    bool InputUnreadable = false;
};

// The job's states (JvCreateProcess1State); StateChanged carries them as int.
enum JobState : int32_t { jsIdle = 0, jsProbing = 1, jsEncoding = 2, jsCancelling = 3 };

class EncodingJob : public QObject {
    Q_OBJECT
public:
    explicit EncodingJob(QObject* Parent = nullptr);
    // A running job is cancelled on the spot: ffmpeg killed, temporary files removed.
    ~EncodingJob() override;

    // The Encode command: looks for ffmpeg and, when it is there, StartProbe. Returns
    // whether the job started; only an idle job starts.
    bool Encode(EncodingJobInput Input);
    // The Cancel command: in the probe or the encode, ffmpeg is killed and the job ends as
    // Terminated. Idle or already cancelling: nothing happens.
    void Cancel();

    int32_t JvCreateProcess1State() const { return FState; }
    int64_t mp3Length() const { return Fmp3Length; }
    uint32_t EncTime() const { return FEncTime; }
    const std::filesystem::path& mp4FileName() const { return Fmp4FileName; }
    // The title picture as handed to ffmpeg: a JPEG in the standard mode, a PNG in the others.
    const std::filesystem::path& TitlePictureFileName() const { return FTitlePictureFile; }
    // The file ffmpeg writes; it becomes mp4FileName when the job has finished.
    const std::filesystem::path& PartialMp4FileName() const { return FPartialMp4; }
    const std::filesystem::path& FFmpegProgram() const { return FFFmpeg; }

signals:
    void Log(const QString& Line);               // AddLog: output lines, the duration, the arguments
    void Status(const QString& Text);            // Label6
    void Progress(int Position);                 // ProgressBar1, 0..1000
    void StateChanged(int State);                // after every change of JvCreateProcess1State
    void FFmpegMissing(const QStringList& Searched); // the places looked at
    void Ended(const sonimage::workflow::EncodingJobResult& Result); // once per started or refused job

private:
    void StartProbe();
    bool TakePlainMpegAudio();
    void EncodeCountedLength(const formats::MpegAudioLength& Counted);
    void EndProbe();
    void StartMeasure();
    void StartEncode();
    bool SaveTitlePicture();
    bool CreatePartialFile();
    void RunEncodeStep(const std::vector<std::string>& Arguments);
    std::filesystem::path CreateStepFile(const char* Extension);
    bool StartStillClip();
    void ClipEnded(const ConsoleRunnerEnd& End);
    void StartSeparateAudio();
    void AudioEnded();
    void StartSeparateVideo();
    bool FastCopiesAudio() const;
    bool RepeatClip(int64_t Frames);
    void FinishJoin();
    void NewRunner();
    void NewClipRunner();
    void StopRuns();
    void JvCreateProcess1Read(const TerminalLine& Line);
    void JvCreateProcess1Terminate(const ConsoleRunnerEnd& End);
    void Complete();
    void Fail(const QString& Reason);
    void EndCancelled();
    void SetState(int32_t State);
    void RemoveTemporaryFiles();
    std::filesystem::path TargetFileName() const;
    void Report(EncodingOutcome Outcome, const QString& Reason);

    std::unique_ptr<ConsoleRunner> FRunner;
    EncodingJobInput FInput;
    std::filesystem::path FFFmpeg;
    int32_t FState = jsIdle;
    int64_t Fmp3Length = 0;
    uint32_t FEncTime = 0;
    std::filesystem::path Fmp4FileName;
    std::filesystem::path FTitlePictureFile;
    std::filesystem::path FPartialMp4;
    bool FTitlePictureCreated = false;
    QString FLastLine; // ffmpeg's last non-empty line, for a failure message
    QString FFirstCause; // the run's first line that names a cause (NamesACause), for a failure message
    bool FInputUnreadable = false; // the failure is an audio file ffmpeg cannot read
    EncodingMode FMode = EncodingMode::Standard;
    std::string FAudioCodec; // of the first audio stream, from the probe
    std::string FInputFormat; // the container, from the probe
    bool FProbeEstimated = false; // ffmpeg guessed the duration from the bit rate
    bool FMeasuring = false;      // the probe's second step: ffmpeg decodes the audio to time it
    int64_t FMeasuredUs = -1;
    int64_t FCopyEndMs = 0; // where an MP3's copied frames end, padding included
    int64_t FVideoEndMs = 0; // the fast mode's video end (FastVideoEndMs)
    int32_t FAudioSampleRate = 0; // of the first audio stream, from the probe
    std::filesystem::path FAudioInput; // the audio as ffmpeg reads it (AudioInputUpTo)
    bool FStreamChanges = false; // an MPEG stream whose rate or channels change: never copied
    // The fast and compatible modes: the picture's clip (its own ffmpeg, beside the probe and
    // the audio's run), then the clip repeated to the song's length in an MP4 of its own beside
    // the audio written alone; once both are done, the two joined.
    std::unique_ptr<ConsoleRunner> FClipRunner;
    QString FClipLastLine;
    bool FClipDone = false;
    bool FVideoStarted = false; // the clip repeated and put into an MP4, on the clip's runner
    bool FVideoDone = false;
    bool FAudioDone = false;
    bool FMuxing = false;
    std::filesystem::path FClipFile;
    std::filesystem::path FAudioStreamFile;
    std::filesystem::path FVideoStreamFile;
    std::filesystem::path FVideoMp4File;
};

// ---- The pieces of the job that are plain computations ----

// The path with its extension (from the last dot of the last component) replaced by
// NewExtension, or NewExtension appended when there is none.
std::filesystem::path ReplaceExtension(const std::filesystem::path& FileName, const std::string& NewExtension);
// The MP3's path with "_quorvel", the local time as yyyymmdd_hhnnss and ".jpg" in place
// of its extension.
std::filesystem::path TemporaryJpegFileName(const std::filesystem::path& Mp3FileName, const QDateTime& Now);
// The picture's temporary name in the fast mode: as TemporaryJpegFileName, with ".png".
std::filesystem::path TemporaryPngFileName(const std::filesystem::path& Mp3FileName, const QDateTime& Now);

// The places ffmpeg was looked for, as the FFmpegMissing signal carries them.
QStringList SearchedPlaces(const std::vector<std::filesystem::path>& Places);
// Position of the progress bar for ffmpeg's time T of an MP3 of Mp3Length ms (not clamped).
int64_t EncodingProgress(int64_t T, int64_t Mp3Length);
// Milliseconds left when Elapsed ms have encoded T ms of Mp3Length ms.
int64_t RemainingTimeMs(int64_t Mp3Length, uint32_t Elapsed, int64_t T);

} // namespace sonimage::workflow
