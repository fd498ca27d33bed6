#include "jobs/EncodingJob.h"

#include "formats/mp4/Mp4TrackJoin.h"
#include "modes/CompatibleMode.h"
#include "modes/EncodeArguments.h"
#include "modes/FastMode.h"
#include "modes/StillVideo.h"
#include "settings/Settings.h"

// The fast and compatible modes' side of the song job: the picture's clip made on a runner of
// its own beside the probe, then the clip repeated to the song's length in an MP4 of its own
// while the main runner writes the audio alone, and the two joined.
namespace sonimage::workflow {
namespace fs = std::filesystem;

void EncodingJob::NewClipRunner()
{
    FClipRunner = std::make_unique<ConsoleRunner>();
    FClipRunner->OnRead = [this](const TerminalLine& Line) {
        if (const QString text = Utf16Text(Line.Text).trimmed(); !text.isEmpty())
            emit Log(FClipLastLine = text);
    };
    FClipRunner->OnTerminate = [this](const ConsoleRunnerEnd& End) { ClipEnded(End); };
}

bool EncodingJob::StartStillClip()
{
    FClipFile = CreateStepFile(".clip.h264");
    if (FClipFile.empty())
        return false;
    const TVideoSize video = VideoSizeAt(FInput.SizeIndex);
    const StillClipRate rate = FMode == EncodingMode::Fast ? kFastClipRate : kCompatibleClipRate;
    // One whole GOP, whatever the song's length: the repetition cuts it to the frame.
    const std::vector<std::string> arguments =
        StillClipArguments(FTitlePictureFile, rate.GopFrames, video.Width, video.Height, FClipFile, rate);
    return LogAndStart(*FClipRunner, arguments);
}

void EncodingJob::ClipEnded(const ConsoleRunnerEnd& End)
{
    // After a cancel or a failure the job has ended already; the main run's end reports.
    if (!Running())
        return;
    if (End.Crashed || End.ExitCode != 0) {
        Fail(base::FailureKind::Program, (FVideoStarted ? tr("ffmpeg could not make the video: %1") : tr("ffmpeg could not encode the picture: %1"))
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
    if (const base::MaybeFailure failure = RepeatStillClip(FClipFile, Frames, FVideoStreamFile)) {
        Fail(failure->Kind, tr("Cannot make the video: %1").arg(QString::fromStdString(failure->Message)));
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
        FVideoEndMs = FastVideoEndMs(FAudioLength, FastCopiesAudio(), FCopyEndMs);
    if (!RepeatClip(FMode == EncodingMode::Fast ? FastVideoFrames(FVideoEndMs) : StillVideoFrames(FAudioLength)))
        return;
    FVideoMp4File = CreateStepFile(".video.mp4");
    if (FVideoMp4File.empty())
        return;
    const std::vector<std::string> arguments = FMode == EncodingMode::Fast
                                                   ? FastVideoArguments(FVideoStreamFile, FVideoEndMs, FVideoMp4File)
                                                   : CompatibleVideoArguments(FVideoStreamFile, FVideoMp4File);
    FClipLastLine.clear();
    LogAndStart(*FClipRunner, arguments);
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

void EncodingJob::AudioEnded()
{
    FAudioDone = true;
    if (!FVideoDone)
        emit Status(tr("Encoding the picture"));
    FinishJoin();
}

} // namespace sonimage::workflow
