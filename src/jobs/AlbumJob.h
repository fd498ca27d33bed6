#pragma once
// The album job: several tracks into one MP4, in the order given, each shown with its own
// title picture, with a chapter per track. It runs like the encoding job (probe, length
// measure, ffmpeg, tag write, safe replace) and reports through the same kinds of signals,
// so a face drives both alike.
#include "ffmpeg/TrackProbe.h"
#include "imaging/QVBitmap.h"
#include "jobs/EncodingJob.h"
#include "jobs/JobBase.h"
#include "modes/AlbumChapters.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonimage::workflow {

struct AlbumTrack {
    std::filesystem::path AudioFile;
    imaging::TQVBitmap TitlePicture; // composed at the video size
    std::u16string ChapterTitle;
};

struct AlbumJobInput {
    std::vector<AlbumTrack> Tracks;
    std::u16string Title;  // the MP4's title and artist; its comment is the chapter list
    std::u16string Artist;
    int32_t SizeIndex = 0; // index into VideoSizes
    std::filesystem::path Mp4FileName;
    EncodingMode Mode = EncodingMode::Standard;
};

struct AlbumJobResult {
    EncodingOutcome Outcome = EncodingOutcome::Failed;
    QString Reason;           // a short sentence when Failed
    int32_t FailedTrack = -1; // the track (from 0) that could not be read, if that was the failure
    std::filesystem::path Mp4FileName;
    EncodingMode Mode = EncodingMode::Standard;
    bool AudioCopied = false; // fast mode: the MP3 frames went in unchanged (else encoded)
    std::vector<AlbumChapter> Chapters;
    int64_t LengthUs = 0;
};

class AlbumJob : public JobBase {
    Q_OBJECT
public:
    explicit AlbumJob(QObject* Parent = nullptr);
    // A running job is cancelled on the spot: ffmpeg killed, temporary files removed.
    ~AlbumJob() override;

    // Looks for ffmpeg and starts; only an idle job starts. Returns whether it started (a
    // refusal is reported through Ended too).
    bool Encode(AlbumJobInput Input);

signals:
    void Ended(const sonimage::workflow::AlbumJobResult& Result);

private:
    enum class Step { Probe, Measure, Uniform, Clip, Final };

    void Run(Step Which, const std::vector<std::string>& Arguments);
    void RunnerRead(const TerminalLine& Line) override;
    void RunnerEnded(const ConsoleRunnerEnd& Exit) override;
    void EndProbe();
    void MeasureNext();
    void StartEncode();
    bool WriteInputFiles();
    void UniformNext();
    void StartVideoAndFinal();
    void JoinedFormat(int32_t& SampleRate, bool& Mono) const;
    void ClipNext();
    void ClipEnded();
    void StartFinal();
    void Complete();
    void FailTrack(size_t Track, const QString& Reason);
    using JobBase::Fail;
    void Fail(const base::Failure& Why) override;
    void EndCancelled() override;
    void End(EncodingOutcome Outcome, const QString& Reason, const QString& StatusText);

    AlbumJobInput FInput;
    Step FStep = Step::Probe;
    int32_t FFailedTrack = -1;

    TrackProbeReport FProbe;
    size_t FTrackAt = 0;               // the track being measured or clipped
    std::vector<int64_t> FLengthsUs;   // as decoded, gapless
    std::vector<int64_t> FCopyLengthsUs; // MP3s: every frame, as a copy carries them; 0 when not counted
    std::vector<std::filesystem::path> FTrackInputs; // each track as ffmpeg reads it (AudioInputUpTo)
    std::vector<bool> FStreamChanges; // MP3 tracks whose rate or channels change partway
    bool FCopyAudio = false;
    std::vector<AlbumChapter> FChapters;
    std::vector<int64_t> FTrackFrames; // compatible mode: video frames per track
    QElapsedTimer FFinalTimer;         // since the last run started, for the time remaining

    std::vector<std::filesystem::path> FPictures;
    std::filesystem::path FVideoInput, FAudioList, FChaptersFile, FClipFile;
};

} // namespace sonimage::workflow
