#include "jobs/AlbumJob.h"

#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegLookup.h"
#include "ffmpeg/FFmpegOutput.h"
#include "ffmpeg/RunText.h"
#include "formats/mpeg/MpegAudioLength.h"
#include "jobs/Mp4Output.h"
#include "jobs/SongLength.h"
#include "modes/AlbumArguments.h"
#include "modes/FastMode.h"
#include "modes/StillVideo.h"
#include "settings/Settings.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <system_error>

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

int64_t SamplesUs(uint64_t Samples, uint32_t SampleRate)
{
    return SampleRate == 0 ? 0 : static_cast<int64_t>((Samples * 1000000 + SampleRate / 2) / SampleRate);
}

bool AppendFile(const fs::path& From, const fs::path& To)
{
    std::ifstream in(From, std::ios::binary);
    std::ofstream out(To, std::ios::binary | std::ios::app);
    out << in.rdbuf();
    out.flush();
    return in.good() || in.eof() ? static_cast<bool>(out) : false;
}

} // namespace

AlbumJob::AlbumJob(QObject* Parent) : JobBase(Parent) {}

AlbumJob::~AlbumJob() = default;

bool AlbumJob::Encode(AlbumJobInput Input)
{
    if (FState != jsIdle)
        return false;
    FInput = std::move(Input);
    FFailedTrack = -1;
    FChapters.clear();
    FCopyAudio = false;
    FVideoInput.clear();
    FAudioList.clear();
    FClipFile.clear();
    // ffmpeg gets absolute paths only, so no name can read as an option or a protocol.
    std::error_code ec;
    for (AlbumTrack& track : FInput.Tracks)
        track.AudioFile = fs::absolute(track.AudioFile, ec).lexically_normal();
    FInput.Mp4FileName = fs::absolute(FInput.Mp4FileName, ec).lexically_normal();
    if (FInput.Tracks.empty()) {
        Fail(base::FailureKind::Input, tr("No tracks given"));
        return false;
    }
    // Every track is there before anything starts.
    for (size_t i = 0; i < FInput.Tracks.size(); ++i) {
        if (!fs::is_regular_file(FInput.Tracks[i].AudioFile, ec)) {
            FailTrack(i, tr("no such file"));
            return false;
        }
        if (fs::equivalent(FInput.Tracks[i].AudioFile, FInput.Mp4FileName, ec)) {
            Fail(base::FailureKind::Output, tr("The MP4 would replace the audio file %1").arg(PathText(FInput.Tracks[i].AudioFile)));
            return false;
        }
    }
    if (!LookUpFFmpeg()) {
        End(EncodingOutcome::FFmpegMissing, tr("ffmpeg not found"), tr("ffmpeg not found"));
        return false;
    }
    SetState(jsProbing);
    emit Progress(0);
    emit Status(QString());
    FProbe = TrackProbeReport();
    std::vector<std::string> arguments = {"-nostdin"};
    for (const AlbumTrack& track : FInput.Tracks)
        arguments.insert(arguments.end(), {"-i", track.AudioFile.string()});
    Run(Step::Probe, arguments);
    return true;
}

void AlbumJob::Run(Step Which, const std::vector<std::string>& Arguments)
{
    // A cancel from a handler of the last signal has ended the job: nothing more starts.
    if (!Running())
        return;
    FStep = Which;
    StartRunText();
    if (Which == Step::Probe || Which == Step::Measure)
        Start(Arguments);
    else
        LogAndStart(*FRunner, Arguments);
}

void AlbumJob::RunnerRead(const TerminalLine& Line)
{
    if (!Running())
        return;
    // Report lines are parsed whole: one that arrived in two writes is delivered cut first.
    if (FStep == Step::Measure) {
        ReadMeasureOutput(Line);
        return;
    }
    emit Log(Utf16Text(Line.Text));
    // The probe's lines name every track that fails to open; only the runs that encode keep one.
    KeepRunText(Line, FStep != Step::Probe);
    if (FStep == Step::Probe) {
        if (Line.Complete)
            FProbe.Line(Line.Text);
        return;
    }
    if (FStep != Step::Final || FChapters.empty())
        return;
    const int64_t t = ParseProgressTime(Line.Text);
    const int64_t totalMs = FChapters.back().EndUs / 1000;
    if (t >= 0)
        ReportProgress(t, totalMs, FFinalTimer.elapsed());
}

void AlbumJob::RunnerEnded(const ConsoleRunnerEnd& Exit)
{
    if (FState == jsCancelling) {
        EndCancelled();
        return;
    }
    const bool ok = !Exit.Crashed && Exit.ExitCode == 0;
    switch (FStep) {
    case Step::Probe:
        EndProbe(); // ffmpeg fails when given no output; its report is the result
        break;
    case Step::Measure:
        if (!ok || FMeasuredUs <= 0) {
            FailTrack(FTrackAt, tr("its length cannot be found: ffmpeg could not decode it (%1)").arg(FailureText()));
            return;
        }
        FLengthsUs[FTrackAt++] = FMeasuredUs;
        MeasureNext();
        break;
    case Step::Uniform:
        if (!ok) {
            Fail(base::FailureKind::Program, tr("ffmpeg failed: %1").arg(FailureText()));
            return;
        }
        ++FTrackAt;
        UniformNext();
        break;
    case Step::Clip:
        if (!ok) {
            Fail(base::FailureKind::Program, tr("ffmpeg failed: %1").arg(FailureText()));
            return;
        }
        ClipEnded();
        break;
    case Step::Final:
        if (Exit.Crashed)
            Fail(base::FailureKind::Program, tr("ffmpeg was killed: %1").arg(FLastLine));
        else if (Exit.ExitCode != 0)
            Fail(base::FailureKind::Program, tr("ffmpeg failed: %1").arg(FailureText()));
        else
            Complete();
        break;
    }
}

void AlbumJob::EndProbe()
{
    const auto& found = FProbe.Tracks();
    // ffmpeg stops at the first input it cannot open, naming it in its last line.
    if (found.size() < FInput.Tracks.size()) {
        FailTrack(found.size(), tr("not an audio file ffmpeg can read (%1)").arg(FLastLine));
        return;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].Codec.empty()) {
            FailTrack(i, tr("it holds no audio"));
            return;
        }
    }
    FLengthsUs.assign(FInput.Tracks.size(), 0);
    FCopyLengthsUs.assign(FInput.Tracks.size(), 0);
    FTrackInputs.clear();
    for (const AlbumTrack& track : FInput.Tracks)
        FTrackInputs.push_back(track.AudioFile);
    FStreamChanges.assign(FInput.Tracks.size(), false);
    FTrackAt = 0;
    MeasureNext();
}

// The single song's length measure, track by track: an MP3's frames are counted; any other
// track is decoded to time it, as its container's stated length is rounded.
void AlbumJob::MeasureNext()
{
    while (FTrackAt < FInput.Tracks.size()) {
        const fs::path& file = FInput.Tracks[FTrackAt].AudioFile;
        // A container's stated length is rounded: only frames counted to the end are taken.
        const SongLengthPlan plan = PlanSongLength(file, FProbe.Tracks()[FTrackAt].Format, false);
        if (!plan.Summary.empty())
            emit Log(PathText(file.filename()) + ": " + QString::fromStdString(plan.Summary));
        if (plan.How == SongLengthPlan::Way::Counted) {
            const formats::MpegAudioLength& counted = plan.Frames;
            FLengthsUs[FTrackAt] = SamplesUs(counted.Samples, counted.SampleRate);
            // Frames of two rates cannot be copied into one track: no copy length.
            FCopyLengthsUs[FTrackAt] =
                counted.StreamChanges ? 0 : SamplesUs(counted.Packets * counted.SamplesPerFrame, counted.SampleRate);
            FTrackInputs[FTrackAt] = AudioInputUpTo(file, counted.AudioEnd);
            FStreamChanges[FTrackAt] = counted.StreamChanges;
            emit Log(PathText(file.filename()) + ": " + QString::number(counted.Packets) + " MPEG frames, " +
                     QString::number(FLengthsUs[FTrackAt] / 1000) + " ms");
            ++FTrackAt;
            continue;
        }
        emit Log("Measuring the length of " + PathText(file.filename()) + " by decoding it");
        FMeasuredUs = -1;
        Run(Step::Measure, LengthMeasureArguments(file));
        return;
    }
    StartEncode();
}

void AlbumJob::StartEncode()
{
    const auto& facts = FProbe.Tracks();
    // MP3 frames are copied only when every track has the same rate and channels: a stream
    // cannot change them on the way.
    FCopyAudio = FInput.Mode == EncodingMode::Fast;
    for (size_t i = 0; i < facts.size(); ++i)
        FCopyAudio = FCopyAudio && facts[i].Codec == "mp3" && CopiesAudioStream("mp3", facts[i].SampleRate) &&
                     FCopyLengthsUs[i] > 0 &&
                     facts[i].SampleRate == facts[0].SampleRate && facts[i].ChannelLayout == facts[0].ChannelLayout;
    std::vector<std::u16string> titles;
    for (const AlbumTrack& track : FInput.Tracks)
        titles.push_back(track.ChapterTitle);
    // Copied frames keep each track's encoder delay and padding: the chapters then follow
    // where each track's frames begin.
    FChapters = ChaptersFromLengths(FCopyAudio ? FCopyLengthsUs : FLengthsUs, titles);
    if (FChapters.back().EndUs >= kLongestVideoMs * 1000) {
        Fail(base::FailureKind::Limit, tr("The album is 100 hours long or longer, more than a video can be made of"));
        return;
    }
    SetState(jsEncoding);
    if (FState != jsEncoding)
        return; // cancelled from a handler of the state's change
    if (!CreatePartialFile(FInput.Mp4FileName) || !WriteInputFiles())
        return;
    FTrackAt = 0;
    UniformNext();
}

// A track whose rate or channels change partway is decoded to the album's rate and layout
// first: ffmpeg rebuilds the whole filter graph where a stream changes, which would start the
// join and the pictures over.
void AlbumJob::UniformNext()
{
    while (FTrackAt < FStreamChanges.size() && !FStreamChanges[FTrackAt])
        ++FTrackAt;
    if (FTrackAt == FStreamChanges.size()) {
        StartVideoAndFinal();
        return;
    }
    const fs::path uniform = CreateStepFile(".track-" + std::to_string(FTrackAt + 1) + ".wav");
    if (uniform.empty())
        return;
    int32_t rate = 0;
    bool mono = false;
    JoinedFormat(rate, mono);
    const std::vector<std::string> arguments = {
        "-nostdin", "-i", FTrackInputs[FTrackAt].string(), "-map", "0:a:0", "-af",
        "aresample=" + std::to_string(rate) + ",aformat=channel_layouts=" + (mono ? "mono" : "stereo"),
        // PCM: ffmpeg's FLAC muxer drops a few frames where the stamps go back at the change.
        "-c:a", "pcm_s16le", "-f", "wav", "-y", uniform.string()};
    FTrackInputs[FTrackAt] = uniform;
    Run(Step::Uniform, arguments);
}

void AlbumJob::StartVideoAndFinal()
{
    if (FInput.Mode == EncodingMode::Compatible) {
        const int64_t total = StillVideoFrames((FChapters.back().EndUs + 999) / 1000);
        FTrackFrames = FramesPerChapter(FChapters, kStillVideoFps, total);
        FTrackAt = 0;
        ClipNext();
        return;
    }
    StartFinal();
}

// The joined audio's rate and layout: the tracks' rate when they share one, else 48 kHz
// (AlbumSampleRate); mono only when every track is mono.
void AlbumJob::JoinedFormat(int32_t& SampleRate, bool& Mono) const
{
    std::vector<int32_t> rates;
    Mono = true;
    for (const TrackFacts& facts : FProbe.Tracks()) {
        rates.push_back(facts.SampleRate);
        Mono = Mono && facts.ChannelLayout == "mono";
    }
    SampleRate = AlbumSampleRate(rates, FInput.Mode);
}

// The title pictures (lossless but in the standard mode, as for one song), the chapters and
// the lists ffmpeg reads, all beside the partial MP4 under its name.
bool AlbumJob::WriteInputFiles()
{
    const bool lossless = FInput.Mode != EncodingMode::Standard;
    FPictures.clear();
    std::vector<ConcatEntry> pictures, tracks;
    for (size_t i = 0; i < FInput.Tracks.size(); ++i) {
        const fs::path picture = CreateStepFile(".track-" + std::to_string(i + 1) + (lossless ? ".png" : ".jpg"));
        if (picture.empty())
            return false;
        try {
            FInput.Tracks[i].TitlePicture.SaveToFile(picture);
        } catch (const std::exception& e) {
            Fail(base::FailureKind::Output, tr("Cannot save the title picture: %1").arg(QString::fromStdString(e.what())));
            return false;
        }
        FPictures.push_back(picture);
        pictures.push_back({picture, FChapters[i].EndUs - FChapters[i].StartUs, true});
        tracks.push_back({FTrackInputs[i], FCopyLengthsUs[i], false});
    }
    // The last picture once more at the end, so the video lasts until the audio ends.
    pictures.push_back({FPictures.back(), 1000, true});
    FChaptersFile = CreateStepFile(".chapters.txt", ChaptersMetadataText(FChapters));
    if (FChaptersFile.empty())
        return false;
    if (FInput.Mode == EncodingMode::Compatible) {
        FVideoInput = CreateStepFile(".video.h264");
        FClipFile = CreateStepFile(".clip.h264");
        return !FVideoInput.empty() && !FClipFile.empty();
    }
    if (FInput.Mode == EncodingMode::Standard) {
        FVideoInput = CreateStepFile(".pictures.ffconcat", ConcatListText(pictures));
        if (FVideoInput.empty())
            return false;
    }
    if (FCopyAudio) {
        FAudioList = CreateStepFile(".audio.ffconcat", ConcatListText(tracks));
        if (FAudioList.empty())
            return false;
    }
    return true;
}

// The compatible mode's video: each track's picture encoded once as a short clip, repeated to
// the track's frames and appended to one stream.
void AlbumJob::ClipNext()
{
    while (FTrackAt < FTrackFrames.size() && FTrackFrames[FTrackAt] == 0)
        ++FTrackAt;
    if (FTrackAt == FTrackFrames.size()) {
        RemoveIfPresent(FClipFile);
        StartFinal();
        return;
    }
    const TVideoSize video = VideoSizeAt(FInput.SizeIndex);
    Run(Step::Clip, StillClipArguments(FPictures[FTrackAt], FTrackFrames[FTrackAt], video.Width, video.Height,
                                       FClipFile));
}

// A track's clip is there: repeated to the track's frames and appended to the video.
void AlbumJob::ClipEnded()
{
    const fs::path repeated = CreateStepFile(".repeat.h264");
    if (repeated.empty())
        return;
    if (const base::MaybeFailure failure = RepeatStillClip(FClipFile, FTrackFrames[FTrackAt], repeated)) {
        Fail(failure->Kind, tr("Cannot make the video: %1").arg(QString::fromStdString(failure->Message)));
        return;
    }
    if (!AppendFile(repeated, FVideoInput)) {
        Fail(base::FailureKind::Output, tr("Cannot make the video: cannot write %1").arg(PathText(FVideoInput)));
        return;
    }
    RemoveIfPresent(repeated);
    ++FTrackAt;
    ClipNext();
}

void AlbumJob::StartFinal()
{
    AlbumRunFiles run;
    JoinedFormat(run.SampleRate, run.Mono);
    run.Video = FVideoInput;
    run.Pictures = FPictures;
    run.Chapters = FChapters;
    run.Tracks = FTrackInputs;
    run.AudioList = FAudioList;
    run.CopyAudio = FCopyAudio;
    run.ChaptersFile = FChaptersFile;
    run.Output = FPartialMp4;
    run.SizeIndex = FInput.SizeIndex;
    FFinalTimer.start();
    Run(Step::Final, AlbumEncodeArguments(FInput.Mode, run));
}

void AlbumJob::Complete()
{
    emit Progress(1000);
    if (FInput.Mode == EncodingMode::Compatible) {
        try {
            DropVideoIdentityEdit(FPartialMp4);
        } catch (const std::exception& e) {
            Fail(base::FailureKind::Program, tr("Cannot read the MP4 ffmpeg wrote: %1").arg(QString::fromStdString(e.what())));
            return;
        }
    }
    const Mp4Texts texts{FInput.Title, FInput.Artist, DescriptionLines(FChapters), {}, {}};
    if (const base::MaybeFailure failure =
            FinishMp4(FPartialMp4, FInput.Mp4FileName, texts, FInput.Tracks.front().TitlePicture, FInput.SizeIndex)) {
        Fail(*failure);
        return;
    }
    FPartialMp4.clear();
    End(EncodingOutcome::Finished, QString(), "Finished!");
}

void AlbumJob::FailTrack(size_t Track, const QString& Reason)
{
    FFailedTrack = static_cast<int32_t>(Track);
    Fail(base::FailureKind::Input, tr("Track %1 (%2): %3")
             .arg(Track + 1)
             .arg(Track < FInput.Tracks.size() ? PathText(FInput.Tracks[Track].AudioFile.filename()) : QString(), Reason));
}

void AlbumJob::Fail(const base::Failure& Why)
{
    const QString reason = QString::fromStdString(Why.Message);
    End(EncodingOutcome::Failed, reason, reason);
}

void AlbumJob::EndCancelled() { End(EncodingOutcome::Terminated, QString(), "Terminated!"); }

void AlbumJob::End(EncodingOutcome Outcome, const QString& Reason, const QString& StatusText)
{
    StopRun();
    RemoveTemporaryFiles();
    emit Progress(0);
    emit Status(StatusText);
    if (FState != jsIdle)
        SetState(jsIdle);
    AlbumJobResult result;
    result.Outcome = Outcome;
    result.Reason = Reason;
    result.FailedTrack = FFailedTrack;
    result.Mp4FileName = FInput.Mp4FileName;
    result.Mode = FInput.Mode;
    result.AudioCopied = FCopyAudio;
    result.Chapters = FChapters;
    result.LengthUs = FChapters.empty() ? 0 : FChapters.back().EndUs;
    emit Ended(result);
}

} // namespace sonimage::workflow
