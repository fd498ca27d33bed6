/*
 * Turns a list of audio files into the input of one album job. Each track's texts are read when
 * the list is set; the album's default title, artist and file name come from the first track and
 * its folder. At encoding, one shared composer is led through the tracks in order, and each track
 * adds its audio file, title picture and chapter name to the input. Free text that becomes a file
 * name is cleaned on the way.
 */
#include "project/AlbumProject.h"

#include "base/TextCodecs.h"
#include "tagging/TagTransfer.h"

#include <algorithm>

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

std::u16string PathText16(const fs::path& Path) { return base::DecodeUtf8(Path.string()); }

// The folder of a track given without one is the current folder.
fs::path FolderOf(const fs::path& File)
{
    std::error_code ec;
    return fs::absolute(File, ec).lexically_normal().parent_path();
}

// Windows' device names, refused with any extension and in any case.
bool IsReservedDeviceName(std::u16string_view Name)
{
    // The name up to its first dot is what counts, so "nul.tar.gz" is tested as "nul"; without a
    // dot, find gives npos and the whole name is taken.
    std::u16string base(Name.substr(0, Name.find(u'.')));
    // Spaces before the dot do not hide a device: "con .txt" leaves "con " here, then "con".
    while (!base.empty() && base.back() == u' ')
        base.pop_back();
    for (char16_t& c : base)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL")
        return true;
    // COM1 to COM9 and LPT1 to LPT9 match; COM0 and COM10 do not.
    return base.size() == 4 && (base.starts_with(u"COM") || base.starts_with(u"LPT")) && base[3] >= u'1' &&
           base[3] <= u'9';
}

} // namespace

std::u16string PortableFileName(std::u16string_view Text)
{
    // A name, never a path, and one that FAT, exFAT and Windows take as well.
    static constexpr std::u16string_view kRefused = u"\"*:<>?\\|/";
    std::u16string name;
    // Counts UTF-8 bytes, not UTF-16 units. Replaced characters are ASCII like the "_" that takes
    // their place, so the count holds after the replacement too.
    size_t bytes = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        char16_t c = Text[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size();
        // Room for ".mp4" within the 255 bytes most file systems allow a name.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        // Stops in front of the character that would pass the limit: 80 kana of 3 bytes make
        // exactly 240 and stay, the 81st would make 243. A surrogate pair is counted as 4 bytes at
        // its first half, so the cut does not split it.
        if (bytes > 240)
            break;
        if (c < 0x20 || c == 0x7F || kRefused.find(c) != std::u16string_view::npos)
            c = u'_';
        name.push_back(c);
        if (pair)
            name.push_back(Text[++i]);
    }
    // Windows drops trailing dots and spaces; leading spaces only hide the name.
    while (!name.empty() && (name.back() == u' ' || name.back() == u'.'))
        name.pop_back();
    // A name emptied by the loop above makes find_first_not_of return npos, which min turns into
    // 0.
    name.erase(0, std::min(name.size(), name.find_first_not_of(u' ')));
    if (IsReservedDeviceName(name))
        name += u'_';
    return name;
}

AlbumProject::AlbumProject(TSetup& Settings) : FComposer(Settings) {}

AlbumProject::~AlbumProject() = default;

void AlbumProject::SetTracks(const std::vector<fs::path>& Files)
{
    FTracks.clear();
    for (const fs::path& file : Files) {
        AlbumProjectTrack track{file, {}};
        // A file without readable tags keeps its place in the list with empty texts. A missing
        // title is not filled in here; ChapterTitle falls back to the file name later.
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
    return !album.AlbumArtist.empty() ? album.AlbumArtist : FTracks.front().Texts.Artist;
}

fs::path AlbumProject::DefaultMp4FileName(std::u16string_view Title) const
{
    if (FTracks.empty())
        return {};
    const fs::path folder = FolderOf(FTracks.front().AudioFile);
    // A title of only dots and spaces, such as "...", comes back empty, hence the second try with
    // the folder. A track directly in the root has no folder name either, which leaves "album".
    std::u16string name = PortableFileName(Title);
    if (name.empty())
        name = PortableFileName(PathText16(folder.filename()));
    if (name.empty())
        name = u"album";
    return folder / (base::EncodeUtf8(name) + ".mp4");
}

std::u16string AlbumProject::ChapterTitle(const AlbumProjectTrack& Track)
{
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
        input.Tracks.push_back({track.AudioFile, FComposer.TitlePicture(), ChapterTitle(track)});
    }
    // Has to run before Title is moved from below, since the default name is made from it.
    input.Mp4FileName = Mp4FileName.empty() ? DefaultMp4FileName(Title) : Mp4FileName;
    input.Title = std::move(Title);
    input.Artist = std::move(Artist);
    input.SizeIndex = FComposer.Settings().Size;
    input.Mode = Mode();
    return Job().Encode(std::move(input));
}

} // namespace sonimage::workflow
