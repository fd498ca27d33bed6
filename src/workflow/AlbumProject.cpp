/*
 * Builds one album video job from a list of audio files. SetTracks stores each file with the texts
 * from its tags, and the default title, artist and file name all derive from the first track, so
 * track order matters. Encode runs every track through the one shared FComposer, then passes the
 * collected input to the job.
 */
#include "workflow/AlbumProject.h"

#include "base/TextCodecs.h"
#include "workflow/AlbumTags.h"

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

std::u16string PathText16(const fs::path& Path) { return base::DecodeUtf8(Path.string()); }

// The folder of a track given without one is the current folder.
fs::path FolderOf(const fs::path& File)
{
    // With the error code, a failing absolute() gives an empty path instead of throwing.
    std::error_code ec;
    return fs::absolute(File, ec).lexically_normal().parent_path();
}

} // namespace

AlbumProject::AlbumProject(TSetup& Settings) : FComposer(Settings) {}

AlbumProject::~AlbumProject() = default;

void AlbumProject::SetTracks(const std::vector<fs::path>& Files)
{
    FTracks.clear();
    for (const fs::path& file : Files) {
        AlbumProjectTrack track{file, {}};
        // Without a result from ImportTags the track stays in the list with empty texts.
        if (const auto tags = ImportTags(file))
            track.Texts = {tags->Title, tags->Artist, tags->Comment};
        FTracks.push_back(std::move(track));
    }
}

std::u16string AlbumProject::DefaultTitle() const
{
    if (FTracks.empty())
        return {};
    const AlbumTags album = ImportAlbumTags(FTracks.front().AudioFile);
    return !album.Album.empty() ? album.Album : PathText16(FolderOf(FTracks.front().AudioFile).filename());
}

std::u16string AlbumProject::DefaultArtist() const
{
    if (FTracks.empty())
        return {};
    const AlbumTags album = ImportAlbumTags(FTracks.front().AudioFile);
    // The fallback is the artist stored by SetTracks, not a fresh read.
    return !album.AlbumArtist.empty() ? album.AlbumArtist : FTracks.front().Texts.Artist;
}

fs::path AlbumProject::DefaultMp4FileName(std::u16string_view Title) const
{
    if (FTracks.empty())
        return {};
    const fs::path folder = FolderOf(FTracks.front().AudioFile);
    // A title is a name, not a path: separators and control characters become "_".
    std::u16string name(Title);
    for (char16_t& c : name)
        if (c == u'/' || c == u'\\' || c < 0x20)
            c = u'_';
    // The folder name is itself empty for a file in the root folder, hence the second fallback.
    if (name.empty() || name == u"." || name == u"..")
        name = PathText16(folder.filename());
    if (name.empty())
        name = u"album";
    // The extension is appended, not replaced, so "Vol. 2" becomes "Vol. 2.mp4" and not "Vol.mp4".
    return folder / (base::EncodeUtf8(name) + ".mp4");
}

std::u16string AlbumProject::ChapterTitle(const AlbumProjectTrack& Track)
{
    // A track without a title is named after its file: "01 Intro.mp3" gives "01 Intro".
    const std::u16string title = CrLfToSpace(Track.Texts.Title);
    return !title.empty() ? title : PathText16(Track.AudioFile.stem());
}

AlbumJob& AlbumProject::Job()
{
    if (!FJob)
        FJob = std::make_unique<AlbumJob>();
    return *FJob;
}

bool AlbumProject::Encode(std::u16string Title, std::u16string Artist, const fs::path& Mp4FileName)
{
    AlbumJobInput input;
    for (const AlbumProjectTrack& track : FTracks) {
        // The picture given, else this track's own cover, else white; its texts drawn on it.
        FComposer.SetAudioFile(track.AudioFile);
        FComposer.Compose(track.Texts);
        // The picture is fetched inside the loop because the next track composes with the same
        // FComposer.
        input.Tracks.push_back({track.AudioFile, FComposer.TitlePicture(), ChapterTitle(track)});
    }
    // This must run before Title is moved from below, since the default name is made from it.
    input.Mp4FileName = Mp4FileName.empty() ? DefaultMp4FileName(Title) : Mp4FileName;
    input.Title = std::move(Title);
    input.Artist = std::move(Artist);
    input.Size = FComposer.Settings().Size;
    input.Mode = Mode();
    return Job().Encode(std::move(input));
}

} // namespace sonimage::workflow
