#pragma once
// One video in the making: the audio and the picture chosen, the texts, the settings, the
// composed title picture and the encoding job with its mode. The window and the command line
// are two faces over this object: they only translate between it and their user, so the same
// inputs give the same title picture and the same ffmpeg run in both.
#include "imaging/QVBitmap.h"
#include "jobs/EncodingJob.h"
#include "settings/MediaTypes.h"
#include "settings/Settings.h"
#include "tagging/TagTransfer.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sonimage::workflow {

struct TitleTexts {
    std::u16string Title; // lines joined by CR LF
    std::u16string Artist;
    std::u16string Comment;
};

class VideoProject {
public:
    // Settings: the size, font and mode this project reads and changes (the window passes the
    // saved ones, which it saves at the end; the command line a copy with its options).
    explicit VideoProject(TSetup& Settings);
    ~VideoProject();
    VideoProject(const VideoProject&) = delete;
    VideoProject& operator=(const VideoProject&) = delete;

    TSetup& Settings() { return FSettings; }

    // A file the user gave (dropped, chosen, named on the command line), by its type: audio
    // becomes the audio, a picture the picture. Anything else is ignored (None). Imported
    // tags of an audio file land in Tags when given.
    MediaKind TakeFile(const std::filesystem::path& File, std::optional<ImportedTags>* Tags = nullptr);

    // The audio, and its texts: an ID3v2 tag, else ID3v1, else empty texts; a song without a
    // title takes its file name without the extension (TitleFromFileName). Its album and album
    // artist are kept for the MP4. While no picture is given, the picture becomes the audio's
    // front cover, else the white picture. No file at the path: nullopt, and the picture stays.
    std::optional<ImportedTags> SetAudioFile(const std::filesystem::path& File);
    // The picture, loaded and fitted to the video size. An error (unreadable, not a picture)
    // raises and leaves the picture as it was. An empty path gives the choice back to the
    // audio (its cover, else white).
    void SetPictureFile(const std::filesystem::path& File);
    const std::filesystem::path& AudioFile() const { return FAudioFile; }
    // The audio's album and album artist, written into the MP4 beside the three texts.
    const std::u16string& Album() const { return FAlbum; }
    const std::u16string& AlbumArtist() const { return FAlbumArtist; }
    const std::filesystem::path& PictureFile() const { return FPictureFile; }

    // The video size (an index into VideoSizes): the picture is fitted again.
    void SetVideoSize(int32_t Size);
    void SetFontName(std::u16string FontName);
    // How the picture fills the frame (TFitMode): the picture is fitted again.
    void SetFitMode(int32_t FitMode);
    // The texts' colour (TTextColour), from the next composition on.
    void SetTextColour(int32_t TextColour) { FSettings.TextColour = TextColour; }

    // Composes the title picture from the fitted picture and these texts, in the settings'
    // font; the job encodes this picture with these texts.
    void Compose(TitleTexts Texts);
    const TitleTexts& Texts() const { return FTexts; }

    // The picture as chosen (given, the audio's cover or white), fitted to the video size,
    // and with the texts of the last composition drawn on it.
    const imaging::TQVBitmap& SourcePicture() const { return *FSource; }
    const imaging::TQVBitmap& FittedPicture() const { return *FFitted; }
    imaging::TQVBitmap& FittedPicture() { return *FFitted; }
    const imaging::TQVBitmap& TitlePicture() const { return *FTitle; }
    imaging::TQVBitmap& TitlePicture() { return *FTitle; } // saving it needs this

    // From the settings (EncodeMode) unless chosen for this project.
    EncodingMode Mode() const;
    void SetMode(EncodingMode Mode) { FMode = Mode; }
    // The window's choice: into the settings, so it is saved like the video size.
    void SetSavedMode(EncodingMode Mode);

    EncodingJob& Job();
    bool JobIdle() const { return !FJob || FJob->State() == jsIdle; }
    // Starts the job on the audio with the last composition; Mp4FileName empty: beside the
    // audio. Returns whether it started (the job reports a refusal through Ended).
    bool Encode(const std::filesystem::path& Mp4FileName = {});
    // What Encode hands the job: the audio, the title picture and texts of the last
    // composition, the audio's album tags, the size and the mode.
    EncodingJobInput JobInput(const std::filesystem::path& Mp4FileName = {}) const;

private:
    void Fit();
    void UseAudioPicture();

    TSetup& FSettings;
    std::filesystem::path FAudioFile;
    std::filesystem::path FPictureFile;
    std::u16string FAlbum, FAlbumArtist;
    TitleTexts FTexts;
    std::optional<EncodingMode> FMode;
    std::unique_ptr<imaging::TQVBitmap> FSource, FFitted, FTitle;
    std::unique_ptr<EncodingJob> FJob;
};

} // namespace sonimage::workflow
