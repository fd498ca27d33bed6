#include "jobs/EncodingJob.h"

#include "ffmpeg/AudioProgress.h"
#include "ffmpeg/FFmpegOutput.h"
#include "formats/mpeg/MpegAudioLength.h"
#include "jobs/Mp4Output.h"
#include "jobs/SongLength.h"
#include "modes/EncodeArguments.h"
#include "modes/FastMode.h"
#include "modes/StandardMode.h"
#include "modes/StillVideo.h"
#include "settings/Settings.h"

#include <system_error>

namespace sonimage::workflow {
namespace fs = std::filesystem;

// ---- Plain computations ----

fs::path TemporaryJpegFileName(const fs::path& AudioFileName, const QDateTime& Now)
{
    return ReplaceExtension(AudioFileName, "_quorvel" + Now.toString("yyyyMMdd_HHmmss").toStdString() + ".jpg");
}

fs::path TemporaryPngFileName(const fs::path& AudioFileName, const QDateTime& Now)
{
    return ReplaceExtension(TemporaryJpegFileName(AudioFileName, Now), ".png");
}

// ---- The job ----

EncodingJob::EncodingJob(QObject* Parent) : JobBase(Parent) { NewClipRunner(); }

EncodingJob::~EncodingJob()
{
    FClipRunner->OnRead = nullptr;
    FClipRunner->OnTerminate = nullptr;
    FClipRunner.reset(); // kills a running clip and waits for it, before the files go
}

// Both runs are stopped when the job ends, the other of two parallel runs included.
void EncodingJob::StopRuns()
{
    StopRun();
    if (FClipRunner->Watching()) {
        FClipRunner->OnRead = nullptr;
        FClipRunner->OnTerminate = nullptr;
        NewClipRunner();
    }
}

void EncodingJob::Report(EncodingOutcome Outcome, const QString& Reason)
{
    EncodingJobResult result;
    result.Outcome = Outcome;
    result.Reason = Reason;
    result.Mp4FileName = TargetFileName();
    result.AudioLength = FAudioLength;
    result.InputUnreadable = Outcome == EncodingOutcome::Failed && FFailureKind == base::FailureKind::Input;
    result.Mode = FMode;
    result.AudioCopied = (FMode == EncodingMode::Fast && FastCopiesAudio()) ||
                         (FMode == EncodingMode::Compatible && FAudioCodec == "aac");
    emit Ended(result);
}

fs::path EncodingJob::TargetFileName() const
{
    if (!FInput.Mp4FileName.empty())
        return FInput.Mp4FileName;
    return FInput.AudioFileName.empty() ? fs::path() : ReplaceExtension(FInput.AudioFileName, ".mp4");
}

bool EncodingJob::Encode(EncodingJobInput Input)
{
    if (FState != jsIdle)
        return false;
    // ffmpeg gets absolute paths only, so no name can read as an option or a protocol.
    std::error_code ec;
    FInput = std::move(Input);
    FMode = FInput.Mode;
    if (!FInput.AudioFileName.empty())
        FInput.AudioFileName = fs::absolute(FInput.AudioFileName, ec).lexically_normal();
    if (!FInput.Mp4FileName.empty())
        FInput.Mp4FileName = fs::absolute(FInput.Mp4FileName, ec).lexically_normal();
    if (FInput.AudioFileName.empty()) {
        emit Status(tr("No MP3 file chosen"));
        Report(EncodingOutcome::Failed, tr("No MP3 file chosen"));
        return false;
    }
    if (!LookUpFFmpeg()) {
        Report(EncodingOutcome::FFmpegMissing, tr("ffmpeg not found"));
        return false;
    }
    StartProbe();
    return true;
}

void EncodingJob::StartProbe()
{
    SetState(jsProbing);
    FAudioLength = 0;
    FAudioCodec.clear();
    FInputFormat.clear();
    FProbeEstimated = false;
    FMeasuring = false;
    FMeasuredUs = -1;
    FCopyEndMs = 0;
    FVideoEndMs = 0;
    FAudioSampleRate = 0;
    FAudioInput = FInput.AudioFileName;
    FFailureKind = base::FailureKind::Program;
    FStreamChanges = false;
    FClipDone = false;
    FVideoStarted = false;
    FVideoDone = false;
    FAudioDone = false;
    FMuxing = false;
    FClipLastLine.clear();
    StartRunText();
    FTitlePictureFile.clear();
    FPartialMp4.clear();
    FClipFile.clear();
    FAudioStreamFile.clear();
    FVideoStreamFile.clear();
    FVideoMp4File.clear();
    emit Progress(0);
    emit Status(QString());
    // The compatible mode's clip needs only the picture: x264 codes it on one core while the
    // probe, the length and the audio's encode use the other.
    // The fast mode's clip is made beside the probe too.
    if (FMode == EncodingMode::Fast && !(CreateTargetPartial() && SaveTitlePicture() && StartStillClip()))
        return;
    if (FMode == EncodingMode::Compatible) {
        if (!CreateTargetPartial())
            return;
        // A plain MP3's audio encode starts first: it is the longest step.
        const bool counted = TakePlainMpegAudio();
        if (FState == jsIdle || !(SaveTitlePicture() && StartStillClip()) || counted)
            return;
    }
    Start({"-i", FInput.AudioFileName.string()});
}

// The compatible mode needs no probe for a plain MPEG audio file (its tags, then frames that
// agree from the first byte to the last, nothing damaged): the frames give the length and the
// rate, and the audio's encode starts at once, the probe's fraction of a second saved.
bool EncodingJob::TakePlainMpegAudio()
{
    const formats::MpegAudioLength counted = formats::MeasureMpegAudioFile(FInput.AudioFileName);
    // A stream that changes its rate partway, or a walk that stopped short, is left to the
    // probe and the checks after it.
    if (!counted.Found || counted.DurationMs() <= 0 || counted.JunkBytes != 0 || counted.ResyncedBytes != 0 ||
        counted.StreamChanges || !counted.ReachedEnd)
        return false;
    FInputFormat = "mp3";
    FAudioCodec = "mpeg audio"; // encoded to AAC like any codec but AAC itself
    FAudioSampleRate = static_cast<int32_t>(counted.SampleRate);
    EncodeCountedLength(counted);
    return true;
}

// The length counted from the MPEG frames (the probe's estimate beside it in the log, when
// ffmpeg guessed one), then the encode.
void EncodingJob::EncodeCountedLength(const formats::MpegAudioLength& Counted)
{
    const int64_t probed = FAudioLength;
    FAudioInput = AudioInputUpTo(FInput.AudioFileName, Counted.AudioEnd);
    FAudioLength = Counted.DurationMs();
    FCopyEndMs = Counted.CopyEndMs();
    emit Log("Length counted from " + QString::number(Counted.AudioFrames) + " MPEG frames: " +
             Utf16Text(FormatTimeMs(static_cast<int32_t>(FAudioLength))) +
             (probed != 0 && FProbeEstimated
                  ? " (ffmpeg's estimate: " + Utf16Text(FormatTimeMs(static_cast<int32_t>(probed))) + ")"
                  : QString()));
    emit Log("mp3Length: " + QString::number(FAudioLength));
    StartEncode();
}

// The probe always ends with an error (no output named); its report is the result. The
// "Duration" line is trusted only where the container states the length: an MP3's is
// counted from its frames, and a length ffmpeg guessed or could not give is measured.
void EncodingJob::EndProbe()
{
    // ffmpeg's "Duration" drops what is below a hundredth; the compatible mode's video must
    // cover the audio to the frame, so it measures. An Ogg's states its first link only, and
    // files joined with cat are chained Ogg.
    const bool stated =
        FAudioLength != 0 && !FProbeEstimated && FMode != EncodingMode::Compatible && FInputFormat != "ogg";
    // No audio stream and nothing else to go by: no frames to count, no length to trust.
    if (FAudioCodec.empty() && (FAudioLength == 0 || (FInputFormat != "mp3" && !stated))) {
        Fail(base::FailureKind::Input, tr("No duration found: not an audio file ffmpeg can read"));
        return;
    }
    const SongLengthPlan plan = PlanSongLength(FInput.AudioFileName, FInputFormat, stated);
    if (!plan.Summary.empty())
        emit Log("MPEG frames: " + QString::fromStdString(plan.Summary));
    // Frames of two rates cannot be copied into one MP4 track; they are encoded.
    FStreamChanges = plan.Frames.Found && plan.Frames.StreamChanges;
    switch (plan.How) {
    case SongLengthPlan::Way::Counted:
        EncodeCountedLength(plan.Frames);
        return;
    case SongLengthPlan::Way::Stated:
        emit Log("mp3Length: " + QString::number(FAudioLength));
        StartEncode();
        return;
    case SongLengthPlan::Way::Measure:
        break;
    }
    if (!plan.WhyMeasured.empty()) {
        QString why = QString::fromStdString(plan.WhyMeasured);
        why[0] = why[0].toUpper();
        emit Log(why + "; measuring by decoding");
    }
    StartMeasure();
}

// Decodes the first audio stream to nothing; ffmpeg's progress report then gives the time
// of the last sample.
void EncodingJob::StartMeasure()
{
    FMeasuring = true;
    FMeasuredUs = -1;
    StartRunText();
    emit Log("Measuring the audio's length by decoding it");
    if (!Start(LengthMeasureArguments(FInput.AudioFileName)))
        FMeasuring = false;
}

void EncodingJob::StartEncode()
{
    if (FAudioLength >= kLongestVideoMs) {
        Fail(base::FailureKind::Limit, tr("The audio is 100 hours long or longer, more than a video can be made of"));
        return;
    }
    SetState(jsEncoding);
    if (FMode != EncodingMode::Standard) {
        StartSeparateAudio();
        return;
    }
    if (!(SaveTitlePicture() && CreateTargetPartial()))
        return;
    EncodeRunFiles run;
    run.Picture = FTitlePictureFile;
    run.Audio = FAudioInput;
    run.Output = FPartialMp4;
    run.StopMs = EncodeStopMs(FAudioLength);
    run.Size = FInput.SizeIndex;
    RunEncodeStep(EncodeArguments(FMode, run));
}

void EncodingJob::RunEncodeStep(const std::vector<std::string>& Arguments)
{
    StartRunText();
    FEncTime = TickCount();
    LogAndStart(*FRunner, Arguments);
}

// The title picture saved for ffmpeg and the name ffmpeg writes under, beside the target.
bool EncodingJob::SaveTitlePicture()
{
    // The fast and compatible modes hand the picture over without loss, so the text's edges
    // stay sharp.
    const bool lossless = FMode != EncodingMode::Standard;
    // Beside the MP4, where the job may write; the song's folder may be read-only.
    const fs::path named = TargetFileName().parent_path() / FInput.AudioFileName.filename();
    const fs::path wanted = lossless ? TemporaryPngFileName(named, QDateTime::currentDateTime())
                                     : TemporaryJpegFileName(named, QDateTime::currentDateTime());
    // The picture's name as given, or with a number when a file of that name exists.
    const base::Expected<fs::path> picture = base::CreateNumberedFile(wanted);
    if (!picture) {
        Fail(picture.Why());
        return false;
    }
    FTitlePictureFile = *picture;
    RemoveAtEnd(FTitlePictureFile);
    try {
        FInput.DstBitmap.SaveToFile(FTitlePictureFile);
    } catch (const std::exception& e) {
        Fail(base::FailureKind::Output, tr("Cannot save the title picture: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    return true;
}

// ffmpeg writes beside the target under a name of its own; the target is replaced only by a
// finished MP4.
bool EncodingJob::CreateTargetPartial()
{
    Fmp4FileName = TargetFileName();
    std::error_code ec;
    if (fs::equivalent(Fmp4FileName, FInput.AudioFileName, ec)) {
        Fail(base::FailureKind::Output, tr("The MP4 would replace the audio file"));
        return false;
    }
    return CreatePartialFile(Fmp4FileName);
}

void EncodingJob::RunnerRead(const TerminalLine& Line)
{
    if (!Running())
        return;
    if (FState == jsProbing && FMeasuring) {
        ReadMeasureOutput(Line);
        return;
    }
    emit Log(Utf16Text(Line.Text));
    KeepRunText(Line, true);
    // The probe's report is read in whole lines only: a line that arrived in two writes would
    // otherwise be parsed cut ("m" for "mp3").
    if (FState == jsProbing && Line.Complete) {
        const int64_t duration = ParseDuration(Line.Text);
        if (duration != -1)
            FAudioLength = duration;
        if (FAudioCodec.empty())
            FAudioCodec = ParseAudioCodec(Line.Text);
        if (FInputFormat.empty())
            FInputFormat = ParseInputFormat(Line.Text);
        if (FAudioSampleRate == 0)
            FAudioSampleRate = ParseAudioSampleRate(Line.Text);
        if (IsEstimatedDurationWarning(Line.Text))
            FProbeEstimated = true;
    }
    if (FState == jsProbing)
        return;
    // Before the join the main run writes the audio alone, whose report has no frames.
    const int64_t t = FMode != EncodingMode::Standard && !FMuxing ? ParseAudioOnlyProgressTime(Line.Text)
                                                                    : ParseProgressTime(Line.Text);
    if (t != -1)
        ReportProgress(t, FAudioLength, TickCount() - FEncTime);
}

void EncodingJob::RunnerEnded(const ConsoleRunnerEnd& End)
{
    switch (FState) {
    case jsProbing:
        if (!FMeasuring) {
            EndProbe();
        } else if (!End.Crashed && End.ExitCode == 0 && FMeasuredUs > 0) {
            FMeasuring = false;
            FAudioLength = (FMeasuredUs + 999) / 1000;
            emit Log("Length measured by decoding the audio: " + Utf16Text(FormatTimeMs(static_cast<int32_t>(FAudioLength))));
            emit Log("mp3Length: " + QString::number(FAudioLength));
            StartEncode();
        } else {
            FMeasuring = false;
            Fail(base::FailureKind::Input,
                 tr("The audio's length cannot be found: ffmpeg could not decode it (%1)").arg(FailureText()));
        }
        break;
    case jsEncoding:
        if (End.Crashed)
            Fail(base::FailureKind::Program, tr("ffmpeg was killed: %1").arg(FLastLine));
        else if (End.ExitCode != 0)
            Fail(base::FailureKind::Program, tr("ffmpeg failed: %1").arg(FailureText()));
        else if (FMode != EncodingMode::Standard && !FMuxing)
            AudioEnded();
        else
            Complete();
        break;
    case jsCancelling:
        EndCancelled();
        break;
    default:
        break;
    }
}

void EncodingJob::Complete()
{
    // ffmpeg is done: the bar stays full while the tags and the rename finish the MP4.
    emit Progress(1000);
    if (FMode == EncodingMode::Compatible) {
        try {
            if (!DropVideoIdentityEdit(FPartialMp4))
                emit Log("The video track keeps an edit list that changes its timeline");
        } catch (const std::exception& e) {
            Fail(base::FailureKind::Program, tr("Cannot read the MP4 ffmpeg wrote: %1").arg(QString::fromStdString(e.what())));
            return;
        }
    }
    if (const base::MaybeFailure failure =
            FinishMp4(FPartialMp4, Fmp4FileName,
                      {FInput.Title, FInput.Artist, FInput.Comment, FInput.Album, FInput.AlbumArtist}, FInput.DstBitmap,
                      FInput.SizeIndex)) {
        Fail(*failure);
        return;
    }
    FPartialMp4.clear();
    RemoveTemporaryFiles();
    emit Progress(0);
    emit Status("Finished!");
    SetState(jsIdle);
    Report(EncodingOutcome::Finished, QString());
}

void EncodingJob::Fail(const base::Failure& Why)
{
    const QString Reason = QString::fromStdString(Why.Message);
    FFailureKind = Why.Kind;
    StopRuns();
    RemoveTemporaryFiles();
    emit Progress(0);
    emit Status(Reason);
    SetState(jsIdle);
    Report(EncodingOutcome::Failed, Reason);
}

void EncodingJob::EndCancelled()
{
    StopRuns();
    RemoveTemporaryFiles();
    emit Progress(0);
    emit Status("Terminated!");
    SetState(jsIdle);
    Report(EncodingOutcome::Terminated, QString());
}

} // namespace sonimage::workflow
