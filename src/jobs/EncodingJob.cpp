#include "jobs/EncodingJob.h"

#include "base/TextCodecs.h"
#include "ffmpeg/AudioProgress.h"
#include "ffmpeg/FFmpegLookup.h"
#include "ffmpeg/FFmpegOutput.h"
#include "ffmpeg/RunText.h"
#include "formats/mp4/Mp4TrackJoin.h"
#include "formats/mpeg/MpegAudioLength.h"
#include "jobs/Mp4Output.h"
#include "jobs/SongLength.h"
#include "modes/AudioTimestamps.h"
#include "modes/CompatibleMode.h"
#include "modes/EncodeArguments.h"
#include "modes/FastMode.h"
#include "modes/StandardMode.h"
#include "modes/StillVideo.h"
#include "settings/Settings.h"
#include "tagging/TagTransfer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

QString PathText(const fs::path& Path)
{
    return QString::fromStdString(Path.string());
}

QString Utf16Text(std::u16string_view Value)
{
    return QString::fromUtf16(Value.data(), static_cast<qsizetype>(Value.size()));
}

uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// ---- Plain computations ----

fs::path ReplaceExtension(const fs::path& FileName, const std::string& NewExtension)
{
    std::string name = FileName.filename().string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return FileName.parent_path() / (name + NewExtension);
}

fs::path TemporaryJpegFileName(const fs::path& Mp3FileName, const QDateTime& Now)
{
    return ReplaceExtension(Mp3FileName, "_quorvel" + Now.toString("yyyyMMdd_HHmmss").toStdString() + ".jpg");
}

fs::path TemporaryPngFileName(const fs::path& Mp3FileName, const QDateTime& Now)
{
    return ReplaceExtension(TemporaryJpegFileName(Mp3FileName, Now), ".png");
}











QStringList SearchedPlaces(const std::vector<fs::path>& Places)
{
    QStringList searched;
    for (const fs::path& place : Places)
        searched << PathText(place);
    return searched;
}





int64_t EncodingProgress(int64_t T, int64_t Mp3Length)
{
    if (Mp3Length <= 0)
        return 0;
    return static_cast<int64_t>(std::trunc(static_cast<double>(T) / static_cast<double>(Mp3Length) * 1000.0));
}

int64_t RemainingTimeMs(int64_t Mp3Length, uint32_t Elapsed, int64_t T)
{
    const double total = std::trunc(static_cast<double>(Mp3Length * static_cast<int64_t>(Elapsed)) /
                                    static_cast<double>(T));
    return static_cast<int64_t>(total) - static_cast<int64_t>(Elapsed);
}

// ---- The job ----

EncodingJob::EncodingJob(QObject* Parent) : QObject(Parent)
{
    NewRunner();
    NewClipRunner();
}

EncodingJob::~EncodingJob()
{
    FRunner->OnRead = nullptr;
    FRunner->OnTerminate = nullptr;
    FRunner.reset(); // kills a running ffmpeg and waits for it
    FClipRunner->OnRead = nullptr;
    FClipRunner->OnTerminate = nullptr;
    FClipRunner.reset();
    if (FState != jsIdle)
        RemoveTemporaryFiles();
}

void EncodingJob::NewRunner()
{
    FRunner = std::make_unique<ConsoleRunner>();
    FRunner->OnRead = [this](const TerminalLine& Line) { JvCreateProcess1Read(Line); };
    FRunner->OnTerminate = [this](const ConsoleRunnerEnd& End) { JvCreateProcess1Terminate(End); };
}

void EncodingJob::NewClipRunner()
{
    FClipRunner = std::make_unique<ConsoleRunner>();
    FClipRunner->OnRead = [this](const TerminalLine& Line) {
        if (const QString text = Utf16Text(Line.Text).trimmed(); !text.isEmpty())
            emit Log(FClipLastLine = text);
    };
    FClipRunner->OnTerminate = [this](const ConsoleRunnerEnd& End) { ClipEnded(End); };
}

// A run that outlives the job's end (the other of two parallel runs, after a failure or a
// cancel) is killed and waited for, so the next job finds both runners free and its files
// are not written behind its back.
void EncodingJob::StopRuns()
{
    if (FRunner->Watching()) {
        FRunner->OnRead = nullptr;
        FRunner->OnTerminate = nullptr;
        NewRunner();
    }
    if (FClipRunner->Watching()) {
        FClipRunner->OnRead = nullptr;
        FClipRunner->OnTerminate = nullptr;
        NewClipRunner();
    }
}

void EncodingJob::SetState(int32_t State)
{
    FState = State;
    emit StateChanged(State);
}

void EncodingJob::Report(EncodingOutcome Outcome, const QString& Reason)
{
    EncodingJobResult result;
    result.Outcome = Outcome;
    result.Reason = Reason;
    result.Mp4FileName = TargetFileName();
    result.Mp3Length = Fmp3Length;
    result.InputUnreadable = Outcome == EncodingOutcome::Failed && FInputUnreadable;
    result.Mode = FMode;
    result.AudioCopied = (FMode == EncodingMode::Fast && FastCopiesAudio()) ||
                         (FMode == EncodingMode::Compatible && FAudioCodec == "aac");
    emit Ended(result);
}

fs::path EncodingJob::TargetFileName() const
{
    if (!FInput.Mp4FileName.empty())
        return FInput.Mp4FileName;
    return FInput.Mp3FileName.empty() ? fs::path() : ReplaceExtension(FInput.Mp3FileName, ".mp4");
}

bool EncodingJob::Encode(EncodingJobInput Input)
{
    if (FState != jsIdle)
        return false;
    // ffmpeg gets absolute paths only, so no name can read as an option or a protocol.
    std::error_code ec;
    FInput = std::move(Input);
    FMode = FInput.Mode;
    if (!FInput.Mp3FileName.empty())
        FInput.Mp3FileName = fs::absolute(FInput.Mp3FileName, ec).lexically_normal();
    if (!FInput.Mp4FileName.empty())
        FInput.Mp4FileName = fs::absolute(FInput.Mp4FileName, ec).lexically_normal();
    if (FInput.Mp3FileName.empty()) {
        emit Status(tr("No MP3 file chosen"));
        Report(EncodingOutcome::Failed, tr("No MP3 file chosen"));
        return false;
    }
    const FFmpegLookup lookup = FindFFmpeg();
    if (!lookup.Program) {
        emit FFmpegMissing(SearchedPlaces(lookup.Searched));
        Report(EncodingOutcome::FFmpegMissing, tr("ffmpeg not found"));
        return false;
    }
    FFFmpeg = *lookup.Program;
    StartProbe();
    return true;
}

void EncodingJob::StartProbe()
{
    SetState(jsProbing);
    Fmp3Length = 0;
    FAudioCodec.clear();
    FInputFormat.clear();
    FProbeEstimated = false;
    FMeasuring = false;
    FMeasuredUs = -1;
    FCopyEndMs = 0;
    FAudioSampleRate = 0;
    FAudioInput = FInput.Mp3FileName;
    FInputUnreadable = false;
    FStreamChanges = false;
    FClipDone = false;
    FVideoStarted = false;
    FVideoDone = false;
    FAudioDone = false;
    FMuxing = false;
    FClipLastLine.clear();
    FLastLine.clear();
    FFirstCause.clear();
    FTitlePictureCreated = false;
    FPartialMp4.clear();
    emit Progress(0);
    emit Status(QString());
    // The compatible mode's clip needs only the picture: x264 codes it on one core while the
    // probe, the length and the audio's encode use the other.
    // The fast mode's clip is made beside the probe too.
    if (FMode == EncodingMode::Fast && !(CreatePartialFile() && SaveTitlePicture() && StartStillClip()))
        return;
    if (FMode == EncodingMode::Compatible) {
        if (!CreatePartialFile())
            return;
        // A plain MP3's audio encode starts first: it is the longest step.
        const bool counted = TakePlainMpegAudio();
        if (FState == jsIdle || !(SaveTitlePicture() && StartStillClip()) || counted)
            return;
    }
    const std::string error = FRunner->Run(FFFmpeg, {"-i", FInput.Mp3FileName.string()});
    if (!error.empty())
        Fail(tr("Cannot start ffmpeg: %1").arg(QString::fromStdString(error)));
}

// The compatible mode needs no probe for a plain MPEG audio file (its tags, then frames that
// agree from the first byte to the last, nothing damaged): the frames give the length and the
// rate, and the audio's encode starts at once, the probe's fraction of a second saved.
bool EncodingJob::TakePlainMpegAudio()
{
    const formats::MpegAudioLength counted = formats::MeasureMpegAudioFile(FInput.Mp3FileName);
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
    const int64_t probed = Fmp3Length;
    FAudioInput = AudioInputUpTo(FInput.Mp3FileName, Counted.AudioEnd);
    Fmp3Length = Counted.DurationMs();
    FCopyEndMs = Counted.CopyEndMs();
    emit Log("Length counted from " + QString::number(Counted.AudioFrames) + " MPEG frames: " +
             Utf16Text(FormatTimeMs(static_cast<int32_t>(Fmp3Length))) +
             (probed != 0 && FProbeEstimated
                  ? " (ffmpeg's estimate: " + Utf16Text(FormatTimeMs(static_cast<int32_t>(probed))) + ")"
                  : QString()));
    emit Log("mp3Length: " + QString::number(Fmp3Length));
    StartEncode();
}

// The probe always ends with an error (no output named); its report is the result. The
// "Duration" line is trusted only where the container states the length: an MP3's is
// counted from its frames, and a length ffmpeg guessed or could not give is measured.
void EncodingJob::EndProbe()
{
    if (FAudioCodec.empty() && Fmp3Length == 0) {
        FInputUnreadable = true;
        Fail(tr("No duration found: not an audio file ffmpeg can read"));
        return;
    }
    if (FInputFormat == "mp3") {
        const formats::MpegAudioLength counted = formats::MeasureMpegAudioFile(FInput.Mp3FileName);
        if (counted.Found && (counted.StreamChanges || !counted.ReachedEnd))
            emit Log("MPEG frames: " + QString::fromStdString(counted.Summary()));
        // Frames of two rates cannot be copied into one MP4 track; they are encoded.
        FStreamChanges = counted.Found && counted.StreamChanges;
        if (counted.Found && counted.DurationMs() > 0 && counted.ReachedEnd) {
            EncodeCountedLength(counted);
            return;
        }
        if (counted.Found) {
            emit Log("The frame count may be short; measuring by decoding");
            StartMeasure();
            return;
        }
        emit Log("The MPEG frames could not be counted (" + QString::fromStdString(counted.Reason) +
                 "); measuring by decoding");
        StartMeasure();
        return;
    }
    // ffmpeg's "Duration" drops what is below a hundredth; the compatible mode's video must
    // cover the audio to the frame, so it measures. An Ogg's states its first link only, and
    // files joined with cat are chained Ogg.
    if (Fmp3Length != 0 && !FProbeEstimated && FMode != EncodingMode::Compatible && FInputFormat != "ogg") {
        emit Log("mp3Length: " + QString::number(Fmp3Length));
        StartEncode();
        return;
    }
    if (FAudioCodec.empty()) {
        FInputUnreadable = true;
        Fail(tr("No duration found: not an audio file ffmpeg can read"));
        return;
    }
    StartMeasure();
}

// Decodes the first audio stream to nothing; ffmpeg's progress report then gives the time
// of the last sample.
void EncodingJob::StartMeasure()
{
    FMeasuring = true;
    FMeasuredUs = -1;
    FLastLine.clear();
    FFirstCause.clear();
    emit Log("Measuring the audio's length by decoding it");
    const std::string error = FRunner->Run(FFFmpeg, LengthMeasureArguments(FInput.Mp3FileName));
    if (!error.empty()) {
        FMeasuring = false;
        Fail(tr("Cannot start ffmpeg: %1").arg(QString::fromStdString(error)));
    }
}

void EncodingJob::StartEncode()
{
    // ffmpeg's time texts hold two digits of hours.
    if (Fmp3Length >= 100LL * 3600 * 1000) {
        Fail(tr("The audio is 100 hours long or longer, more than a video can be made of"));
        return;
    }
    SetState(jsEncoding);
    if (FMode != EncodingMode::Standard) {
        StartSeparateAudio();
        return;
    }
    if (!(SaveTitlePicture() && CreatePartialFile()))
        return;
    EncodeRunFiles run;
    run.Picture = FTitlePictureFile;
    run.Audio = FAudioInput;
    run.Output = FPartialMp4;
    run.StopMs = EncodeStopMs(Fmp3Length);
    run.Size = FInput.Size;
    RunEncodeStep(EncodeArguments(FMode, run));
}

void EncodingJob::RunEncodeStep(const std::vector<std::string>& Arguments)
{
    emit Log("ffmpeg param:" + ArgumentText(Arguments));
    // A handler of that line may have cancelled the job: nothing more is started then.
    if (FState != jsEncoding)
        return;
    FLastLine.clear();
    FFirstCause.clear();
    FEncTime = TickCount();
    const std::string runError = FRunner->Run(FFFmpeg, Arguments);
    if (!runError.empty())
        Fail(tr("Cannot start ffmpeg: %1").arg(QString::fromStdString(runError)));
}

// The title picture saved for ffmpeg and the name ffmpeg writes under, beside the target.
bool EncodingJob::SaveTitlePicture()
{
    // The fast and compatible modes hand the picture over without loss, so the text's edges
    // stay sharp.
    const bool lossless = FMode != EncodingMode::Standard;
    // Beside the MP4, where the job may write; the song's folder may be read-only.
    const fs::path named = TargetFileName().parent_path() / FInput.Mp3FileName.filename();
    FTitlePictureFile = lossless ? TemporaryPngFileName(named, QDateTime::currentDateTime())
                                 : TemporaryJpegFileName(named, QDateTime::currentDateTime());
    // The picture's name as given, or with a number when a file of that name exists.
    QString error;
    const fs::path picture = CreateNumberedFile(FTitlePictureFile, error);
    if (picture.empty()) {
        Fail(tr("Cannot write in %1: %2").arg(PathText(FTitlePictureFile.parent_path()), error));
        return false;
    }
    FTitlePictureFile = picture;
    FTitlePictureCreated = true;
    try {
        FInput.DstBitmap.SaveToFile(FTitlePictureFile);
    } catch (const std::exception& e) {
        Fail(tr("Cannot save the title picture: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    return true;
}

// ffmpeg writes beside the target under a name of its own; the target is replaced only by a
// finished MP4.
bool EncodingJob::CreatePartialFile()
{
    Fmp4FileName = TargetFileName();
    std::error_code ec;
    if (fs::equivalent(Fmp4FileName, FInput.Mp3FileName, ec)) {
        Fail(tr("The MP4 would replace the audio file"));
        return false;
    }
    QString error;
    FPartialMp4 = CreatePartialMp4(Fmp4FileName, error);
    if (FPartialMp4.empty()) {
        Fail(tr("Cannot write in %1: %2").arg(PathText(Fmp4FileName.parent_path()), error));
        return false;
    }
    return true;
}

// A file of the job's own beside the partial MP4, made exclusively so nothing of the user's
// is overwritten; empty when it cannot be made (the job has failed then).
fs::path EncodingJob::CreateStepFile(const char* Extension)
{
    QString error;
    const fs::path candidate = ReplaceExtension(FPartialMp4, Extension);
    if (!CreateExclusive(candidate, error)) {
        Fail(tr("Cannot write in %1: %2").arg(PathText(candidate.parent_path()), error));
        return {};
    }
    return candidate;
}

bool EncodingJob::StartStillClip()
{
    FClipFile = CreateStepFile(".clip.h264");
    if (FClipFile.empty())
        return false;
    const TVideoSize video = VideoSizeAt(FInput.Size);
    const StillClipRate rate = FMode == EncodingMode::Fast ? kFastClipRate : kCompatibleClipRate;
    // One whole GOP, whatever the song's length: the repetition cuts it to the frame.
    const std::vector<std::string> arguments =
        StillClipArguments(FTitlePictureFile, rate.GopFrames, video.Width, video.Height, FClipFile, rate);
    emit Log("ffmpeg param:" + ArgumentText(arguments));
    if (FState != jsProbing && FState != jsEncoding)
        return false; // cancelled from a handler of that line
    const std::string runError = FClipRunner->Run(FFFmpeg, arguments);
    if (!runError.empty()) {
        Fail(tr("Cannot start ffmpeg: %1").arg(QString::fromStdString(runError)));
        return false;
    }
    return true;
}

void EncodingJob::ClipEnded(const ConsoleRunnerEnd& End)
{
    // After a cancel or a failure the job has ended already; the main run's end reports.
    if (FState != jsProbing && FState != jsEncoding)
        return;
    if (End.Crashed || End.ExitCode != 0) {
        Fail((FVideoStarted ? tr("ffmpeg could not make the video: %1") : tr("ffmpeg could not encode the picture: %1"))
                 .arg(FClipLastLine));
        return;
    }
    if (!FVideoStarted) {
        FClipDone = true;
        StartSeparateVideo();
        return;
    }
    FVideoDone = true;
    FinishJoin();
}

// Whether the fast mode copies the audio as it is: frames whose stream changes partway
// cannot go into one MP4 track.
bool EncodingJob::FastCopiesAudio() const
{
    return CopiesAudioStream(FAudioCodec, FAudioSampleRate) && !FStreamChanges;
}

// The encoded clip written over and over into the raw stream ffmpeg copies, Frames long; false
// when that failed (the job has failed then).
bool EncodingJob::RepeatClip(int64_t Frames)
{
    FVideoStreamFile = CreateStepFile(".video.h264");
    if (FVideoStreamFile.empty())
        return false;
    if (const std::string error = RepeatStillClip(FClipFile, Frames, FVideoStreamFile); !error.empty()) {
        Fail(tr("Cannot make the video: %1").arg(QString::fromStdString(error)));
        return false;
    }
    RemoveIfPresent(FClipFile);
    return true;
}

// The audio written alone beside the video's run: copied or encoded to AAC in the fast mode,
// encoded to AAC in the compatible one, which copies an AAC source in its last step.
void EncodingJob::StartSeparateAudio()
{
    FEncTime = TickCount();
    StartSeparateVideo();
    if (FState == jsIdle)
        return;
    if (FMode == EncodingMode::Compatible && FAudioCodec == "aac") {
        FAudioDone = true;
        FinishJoin();
        return;
    }
    FAudioStreamFile = CreateStepFile(".audio.m4a");
    if (FAudioStreamFile.empty())
        return;
    RunEncodeStep(FMode == EncodingMode::Fast
                      ? FastAudioArguments(FAudioInput, FastCopiesAudio(), FAudioStreamFile)
                      : CompatibleAudioArguments(FAudioInput, CompatibleSampleRate(FAudioSampleRate), FAudioStreamFile));
}

// Once the clip is there and the song's length known, still beside the audio's run: the clip
// repeated to the song's length and put into an MP4 of its own.
void EncodingJob::StartSeparateVideo()
{
    // The length is known once the job encodes.
    if (!FClipDone || FState != jsEncoding || FVideoStarted)
        return;
    FVideoStarted = true;
    if (FMode == EncodingMode::Fast)
        FVideoEndMs = FastVideoEndMs(Fmp3Length, FastCopiesAudio(), FCopyEndMs);
    if (!RepeatClip(FMode == EncodingMode::Fast ? FastVideoFrames(FVideoEndMs) : StillVideoFrames(Fmp3Length)))
        return;
    FVideoMp4File = CreateStepFile(".video.mp4");
    if (FVideoMp4File.empty())
        return;
    const std::vector<std::string> arguments = FMode == EncodingMode::Fast
                                                   ? FastVideoArguments(FVideoStreamFile, FVideoEndMs, FVideoMp4File)
                                                   : CompatibleVideoArguments(FVideoStreamFile, FVideoMp4File);
    emit Log("ffmpeg param:" + ArgumentText(arguments));
    if (FState != jsEncoding)
        return; // cancelled from a handler of that line
    FClipLastLine.clear();
    if (const std::string runError = FClipRunner->Run(FFFmpeg, arguments); !runError.empty())
        Fail(tr("Cannot start ffmpeg: %1").arg(QString::fromStdString(runError)));
}

// Both streams ready: joined without ffmpeg, or, for an AAC source the compatible mode copies
// (or a join refused), copied by ffmpeg.
void EncodingJob::FinishJoin()
{
    if (!FVideoDone || !FAudioDone || FMuxing)
        return;
    FMuxing = true;
    if (!FAudioStreamFile.empty()) {
        const std::string refused = formats::JoinVideoAndAudio(FVideoMp4File, FAudioStreamFile, FPartialMp4);
        if (refused.empty()) {
            emit Log("Video and audio joined into " + PathText(FPartialMp4));
            Complete();
            return;
        }
        emit Log("The video and the audio are joined by ffmpeg: " + QString::fromStdString(refused));
    }
    EncodeRunFiles run;
    if (FMode == EncodingMode::Fast) {
        // From the raw stream and the source, as one run would have made it.
        run.Picture = FVideoStreamFile;
        run.Audio = FAudioInput;
        run.StopMs = FVideoEndMs;
        run.CopyAudio = FastCopiesAudio();
    } else {
        run.Picture = FVideoMp4File;
        run.Audio = FAudioStreamFile.empty() ? FAudioInput : FAudioStreamFile;
    }
    run.Output = FPartialMp4;
    const uint32_t started = FEncTime;
    RunEncodeStep(EncodeArguments(FMode, run));
    FEncTime = started; // the time left counts from the audio's run
}

void EncodingJob::JvCreateProcess1Read(const TerminalLine& Line)
{
    if (FState != jsProbing && FState != jsEncoding)
        return;
    if (FState == jsProbing && FMeasuring) {
        // The measuring run's progress report is a dozen key=value lines a second: only its
        // time is kept, and only other lines (errors) reach the log. A line still growing
        // could be a cut number.
        if (!Line.Complete)
            return;
        if (const QString error = ReadMeasureLine(Line.Text, FMeasuredUs); !error.isEmpty()) {
            emit Log(FLastLine = error);
            if (FFirstCause.isEmpty() && NamesACause(Line.Text))
                FFirstCause = error;
        }
        return;
    }
    const QString text = Utf16Text(Line.Text);
    emit Log(text);
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && !IsRepeatNote(Line.Text))
        FLastLine = trimmed;
    if (Line.Complete && FFirstCause.isEmpty() && NamesACause(Line.Text))
        FFirstCause = trimmed;
    // The probe's report is read in whole lines only: a line that arrived in two writes would
    // otherwise be parsed cut ("m" for "mp3").
    if (FState == jsProbing && Line.Complete) {
        const int64_t duration = ParseDuration(Line.Text);
        if (duration != -1)
            Fmp3Length = duration;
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
    if (t == -1)
        return;
    emit Progress(static_cast<int>(std::clamp<int64_t>(EncodingProgress(t, Fmp3Length), 0, 1000)));
    if (t > 0) {
        const uint32_t elapsed = TickCount() - FEncTime;
        // Past the probed duration ffmpeg is about to end: nothing is left, not a negative time.
        const int64_t remaining = std::clamp<int64_t>(RemainingTimeMs(Fmp3Length, elapsed, t), 0, INT32_MAX);
        emit Status("Time Remaining: " + Utf16Text(FormatTimeHMS(static_cast<int32_t>(remaining))));
    }
}

void EncodingJob::JvCreateProcess1Terminate(const ConsoleRunnerEnd& End)
{
    switch (FState) {
    case jsProbing:
        if (!FMeasuring) {
            EndProbe();
        } else if (!End.Crashed && End.ExitCode == 0 && FMeasuredUs > 0) {
            FMeasuring = false;
            Fmp3Length = (FMeasuredUs + 999) / 1000;
            emit Log("Length measured by decoding the audio: " + Utf16Text(FormatTimeMs(static_cast<int32_t>(Fmp3Length))));
            emit Log("mp3Length: " + QString::number(Fmp3Length));
            StartEncode();
        } else {
            FMeasuring = false;
            FInputUnreadable = true;
            Fail(tr("The audio's length cannot be found: ffmpeg could not decode it (%1)")
                     .arg(FailureLines(FFirstCause, FLastLine)));
        }
        break;
    case jsEncoding:
        if (End.Crashed)
            Fail(tr("ffmpeg was killed: %1").arg(FLastLine));
        else if (End.ExitCode != 0)
            Fail(tr("ffmpeg failed: %1").arg(FailureLines(FFirstCause, FLastLine)));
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

void EncodingJob::AudioEnded()
{
    FAudioDone = true;
    if (!FVideoDone)
        emit Status(tr("Encoding the picture"));
    FinishJoin();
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
            Fail(tr("Cannot read the MP4 ffmpeg wrote: %1").arg(QString::fromStdString(e.what())));
            return;
        }
    }
    if (const QString failure = FinishMp4(FPartialMp4, Fmp4FileName,
                                          {FInput.Title, FInput.Artist, FInput.Comment, FInput.Album, FInput.AlbumArtist},
                                          FInput.DstBitmap, FInput.Size);
        !failure.isEmpty()) {
        Fail(failure);
        return;
    }
    FPartialMp4.clear();
    RemoveTemporaryFiles();
    emit Progress(0);
    emit Status("Finished!");
    SetState(jsIdle);
    Report(EncodingOutcome::Finished, QString());
}

void EncodingJob::Fail(const QString& Reason)
{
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

void EncodingJob::Cancel()
{
    if (FState != jsProbing && FState != jsEncoding)
        return;
    SetState(jsCancelling);
    // No process to kill (never started, or the compatible mode waits for its clip): the
    // cancel ends here, never stuck.
    if (!FRunner->Kill())
        EndCancelled();
}

void EncodingJob::RemoveTemporaryFiles()
{
    if (FTitlePictureCreated)
        RemoveIfPresent(FTitlePictureFile);
    FTitlePictureCreated = false;
    RemoveIfPresent(FPartialMp4);
    FPartialMp4.clear();
    RemoveIfPresent(FClipFile);
    FClipFile.clear();
    RemoveIfPresent(FVideoStreamFile);
    FVideoStreamFile.clear();
    RemoveIfPresent(FAudioStreamFile);
    FAudioStreamFile.clear();
    RemoveIfPresent(FVideoMp4File);
    FVideoMp4File.clear();
}

} // namespace sonimage::workflow
