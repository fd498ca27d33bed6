/*
 * Carries a picture through three stages: the source as loaded, the same fitted to the video size,
 * and the title picture with the texts drawn on it. Choosing audio or a picture replaces the
 * source and fits it again, as does a change of size or fit mode; only Compose renews the title
 * picture. The job input then combines that title picture and its texts with the audio, album
 * tags, size and mode.
 */
#include "project/VideoProject.h"

#include "base/TextCodecs.h"
#include "title/BlankPicture.h"
#include "title/FrontCover.h"
#include "title/TitleComposition.h"

#include <stdexcept>
#include <system_error>

namespace sonimage::workflow {
namespace fs = std::filesystem;

// The members are initialised in the order the class declares them, so FSource exists when the
// other two copy it. FSettings is a reference: the setters below change the caller's object.
VideoProject::VideoProject(TSetup& Settings)
    : FSettings(Settings), FSource(std::make_unique<imaging::TQVBitmap>(BlankPicture(Settings))),
      FFitted(std::make_unique<imaging::TQVBitmap>(*FSource)), FTitle(std::make_unique<imaging::TQVBitmap>(*FSource))
{
}

// A running job is killed and its temporary files removed.
VideoProject::~VideoProject() = default;

MediaKind VideoProject::TakeFile(const fs::path& File, std::optional<ImportedTags>* Tags)
{
    const MediaKind kind = MediaKindOf(File);
    if (kind == MediaKind::Audio) {
        auto imported = SetAudioFile(File);
        if (Tags)
            *Tags = std::move(imported);
    } else if (kind == MediaKind::Picture) {
        SetPictureFile(File);
    }
    return kind;
}

std::optional<ImportedTags> VideoProject::SetAudioFile(const fs::path& File)
{
    FAudioFile = File;
    std::error_code ec;
    // The texts are only returned, not kept: they reach the title picture and the job when the
    // caller passes them to Compose.
    std::optional<ImportedTags> tags = fs::is_regular_file(File, ec) ? ImportTags(File) : std::nullopt;
    if (!tags)
        return tags;
    // An untitled song would give an MP4 without a title; its file name says what it is.
    if (tags->Title.empty()) {
        tags->Title = base::DecodeUtf8(File.stem().string());
        tags->TitleFromFileName = !tags->Title.empty();
    }
    FAlbum = tags->Album;
    FAlbumArtist = tags->AlbumArtist;
    // A picture the user gave wins over the cover of any audio chosen later.
    if (FPictureFile.empty())
        UseAudioPicture();
    return tags;
}

void VideoProject::SetPictureFile(const fs::path& File)
{
    FPictureFile = File;
    if (File.empty()) {
        UseAudioPicture();
        return;
    }
    // Loaded into a local bitmap first, so a failure that raises leaves FSource and FFitted as
    // they were.
    imaging::TQVBitmap picture;
    LoadPictureFile(File, picture);
    // The PSD reader refuses by leaving the picture empty rather than raising.
    if (picture.Empty())
        throw std::runtime_error("not a picture this program reads");
    *FSource = std::move(picture);
    Fit();
}

void VideoProject::UseAudioPicture()
{
    imaging::TQVBitmap cover;
    std::error_code ec;
    if (!FAudioFile.empty() && fs::is_regular_file(FAudioFile, ec) && LoadFrontCover(FAudioFile, cover))
        *FSource = std::move(cover);
    else
        *FSource = BlankPicture(FSettings);
    Fit();
}

// Fits from the untouched source each time, so going to a small size and back loses no detail.
// FTitle keeps its old size until the next Compose, which therefore has to follow before encoding.
void VideoProject::Fit() { FitToVideoSize(*FSource, *FFitted, FSettings); }

void VideoProject::SetVideoSize(int32_t Size)
{
    FSettings.Size = Size;
    Fit();
}

void VideoProject::SetFontName(std::u16string FontName) { FSettings.FontName = std::move(FontName); }

void VideoProject::SetFitMode(int32_t FitMode)
{
    FSettings.FitMode = FitMode;
    Fit();
}

void VideoProject::Compose(TitleTexts Texts)
{
    // Kept before drawing, because JobInput later hands over these same texts beside the picture
    // that shows them.
    FTexts = std::move(Texts);
    ComposeTitleImage(*FFitted, *FTitle, FSettings, FTexts.Title, FTexts.Artist, FTexts.Comment);
}

EncodingMode VideoProject::Mode() const
{
    if (FMode)
        return *FMode;
    switch (FSettings.EncodeMode) {
    case 1:
        return EncodingMode::Fast;
    case 2:
        return EncodingMode::Compatible;
    // Covers 0 and any number that is no mode, such as 7 from a settings file.
    default:
        return EncodingMode::Standard;
    }
}

void VideoProject::SetSavedMode(EncodingMode Mode)
{
    FSettings.EncodeMode = static_cast<int32_t>(Mode);
    // A mode set by SetMode would otherwise still hide the saved one: after SetMode(Fast),
    // SetSavedMode(Compatible) stores 2, and only with FMode empty does Mode() read it.
    FMode.reset();
}

EncodingJob& VideoProject::Job()
{
    if (!FJob)
        FJob = std::make_unique<EncodingJob>();
    return *FJob;
}

EncodingJobInput VideoProject::JobInput(const fs::path& Mp4FileName) const
{
    EncodingJobInput input;
    input.AudioFileName = FAudioFile;
    input.DstBitmap = *FTitle;
    input.Title = FTexts.Title;
    input.Artist = FTexts.Artist;
    input.Comment = FTexts.Comment;
    input.Album = FAlbum;
    input.AlbumArtist = FAlbumArtist;
    input.SizeIndex = FSettings.Size;
    input.Mp4FileName = Mp4FileName;
    input.Mode = Mode();
    return input;
}

bool VideoProject::Encode(const fs::path& Mp4FileName) { return Job().Encode(JobInput(Mp4FileName)); }

} // namespace sonimage::workflow
