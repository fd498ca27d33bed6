#pragma once
// One album video in the making: the tracks in order, the picture chosen for all of them (or
// each track's own cover), the album's texts, the settings and the album job. Each track's
// title picture is composed exactly as a single song's would be, by a VideoProject.
#include "jobs/AlbumJob.h"
#include "project/VideoProject.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonimage::workflow {

struct AlbumProjectTrack {
    std::filesystem::path AudioFile;
    TitleTexts Texts; // imported from its tags; empty when the file is missing
};

// Title made a file name every common file system takes: path separators, control characters
// and `" * : < > ? \ |` as "_", no leading spaces or trailing dots and spaces, no device name
// of Windows (CON, NUL, COM1...), at most 240 bytes in UTF-8. Letters of every script stay.
std::u16string PortableFileName(std::u16string_view Title);

class AlbumProject {
public:
    explicit AlbumProject(TSetup& Settings);
    ~AlbumProject();

    // The picture for every track; empty: each track's own front cover, else white. Raises
    // as VideoProject::SetPictureFile does.
    void SetPictureFile(const std::filesystem::path& File) { FComposer.SetPictureFile(File); }
    // The tracks in order; their texts are imported now.
    void SetTracks(const std::vector<std::filesystem::path>& Files);
    const std::vector<AlbumProjectTrack>& Tracks() const { return FTracks; }

    // The MP4's title: the first track's album tag, else the name of its folder.
    std::u16string DefaultTitle() const;
    // The MP4's artist: the first track's album artist, else its artist.
    std::u16string DefaultArtist() const;
    // In the first track's folder, named after the album (PortableFileName), else the folder.
    std::filesystem::path DefaultMp4FileName(std::u16string_view Title) const;
    // A track's chapter: its title, else its file name without the extension.
    static std::u16string ChapterTitle(const AlbumProjectTrack& Track);

    EncodingMode Mode() const { return FComposer.Mode(); }
    void SetMode(EncodingMode Mode) { FComposer.SetMode(Mode); }

    AlbumJob& Job();
    bool JobIdle() const { return !FJob || FJob->State() == jsIdle; }
    // Composes every track's title picture and starts the job. Mp4FileName empty: the default.
    bool Encode(std::u16string Title, std::u16string Artist, const std::filesystem::path& Mp4FileName = {});

private:
    VideoProject FComposer;
    std::vector<AlbumProjectTrack> FTracks;
    std::unique_ptr<AlbumJob> FJob;
};

} // namespace sonimage::workflow
