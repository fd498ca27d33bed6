#pragma once
// The song job. A VideoProject hands it its inputs, the same for the window and the command
// line; everything runs on the thread of its Qt event loop.
#include "imaging/QVBitmap.h"
#include "jobs/JobBase.h"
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
    std::filesystem::path AudioFileName; // the song: MP3, WAV, FLAC, M4A...
    imaging::TQVBitmap DstBitmap;        // the title picture of the last composition
    std::u16string Title;                // the texts as of that composition
    std::u16string Artist;
    std::u16string Comment;
    // The song's album and album artist, written in every mode (empty: none).
    std::u16string Album;
    std::u16string AlbumArtist;
    int32_t SizeIndex = 0; // index into VideoSizes (Setup.Size)
    // Where the MP4 goes; empty: the song's path with ".mp4" in place of its extension.
    std::filesystem::path Mp4FileName;
    EncodingMode Mode = EncodingMode::Standard;
};

struct EncodingJobResult {
    EncodingOutcome Outcome = EncodingOutcome::Failed;
    QString Reason; // a short sentence when Failed
    std::filesystem::path Mp4FileName; // written, or the one that would have been

    int64_t AudioLength = 0; // ms
    EncodingMode Mode = EncodingMode::Standard; // which mode ran
    bool AudioCopied = false; // fast and compatible modes: the audio stream went in unchanged (else AAC)
    // Failed because the audio file is no audio ffmpeg can read (empty, text, damaged).
    bool InputUnreadable = false;
};

// The song job: probe the song with ffmpeg and find its length, encode the title picture over
// the audio into an MP4 in the chosen mode, write the texts and the cover into it.
class EncodingJob : public JobBase {
    Q_OBJECT
public:
    explicit EncodingJob(QObject* Parent = nullptr);
    // A running job is cancelled on the spot: ffmpeg killed, temporary files removed.
    ~EncodingJob() override;

    // Looks for ffmpeg and, when it is there, starts with the probe. Returns whether the job
    // started; only an idle job starts.
    bool Encode(EncodingJobInput Input);

    int64_t AudioLength() const { return FAudioLength; }
    uint32_t EncTime() const { return FEncTime; }
    const std::filesystem::path& mp4FileName() const { return Fmp4FileName; }
    // The title picture as handed to ffmpeg: a JPEG in the standard mode, a PNG in the others.
    const std::filesystem::path& TitlePictureFileName() const { return FTitlePictureFile; }

signals:
    void Ended(const sonimage::workflow::EncodingJobResult& Result); // once per started or refused job

private:
    void StartProbe();
    bool TakePlainMpegAudio();
    void EncodeCountedLength(const formats::MpegAudioLength& Counted);
    void EndProbe();
    void StartMeasure();
    void StartEncode();
    bool SaveTitlePicture();
    bool CreateTargetPartial();
    void RunEncodeStep(const std::vector<std::string>& Arguments);
    bool StartStillClip();
    void ClipEnded(const ConsoleRunnerEnd& End);
    void StartSeparateAudio();
    void AudioEnded();
    void StartSeparateVideo();
    bool FastCopiesAudio() const;
    bool RepeatClip(int64_t Frames);
    void FinishJoin();
    void NewClipRunner();
    void StopRuns();
    void RunnerRead(const TerminalLine& Line) override;
    void RunnerEnded(const ConsoleRunnerEnd& End) override;
    void Complete();
    using JobBase::Fail;
    void Fail(const base::Failure& Why) override;
    void EndCancelled() override;
    std::filesystem::path TargetFileName() const;
    void Report(EncodingOutcome Outcome, const QString& Reason);

    EncodingJobInput FInput;
    int64_t FAudioLength = 0; // ms
    uint32_t FEncTime = 0;
    std::filesystem::path Fmp4FileName;
    std::filesystem::path FTitlePictureFile;
    base::FailureKind FFailureKind = base::FailureKind::Program;
    EncodingMode FMode = EncodingMode::Standard;
    std::string FAudioCodec; // of the first audio stream, from the probe
    std::string FInputFormat; // the container, from the probe
    bool FProbeEstimated = false; // ffmpeg guessed the duration from the bit rate
    bool FMeasuring = false;      // the probe's second step: ffmpeg decodes the audio to time it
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

// The song's path with "_quorvel", the local time as yyyymmdd_hhnnss and ".jpg" in place
// of its extension.
std::filesystem::path TemporaryJpegFileName(const std::filesystem::path& AudioFileName, const QDateTime& Now);
// The picture's temporary name in the fast mode: as TemporaryJpegFileName, with ".png".
std::filesystem::path TemporaryPngFileName(const std::filesystem::path& AudioFileName, const QDateTime& Now);

} // namespace sonimage::workflow
