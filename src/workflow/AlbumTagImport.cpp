#include "workflow/AlbumTags.h"

#include "tags/ID3v1Library.h"
#include "tags/ID3v2Library.h"
#include "tags/MP4TagLibrary.h"
#include "tags/XiphTags.h"
#include "workflow/TagTransfer.h"

namespace sonimage::workflow {

AlbumTags ImportAlbumTags(const std::filesystem::path& AudioFileName)
{
    AlbumTags album;
    switch (const tags::TAudioContainer container = tags::SniffAudioContainer(AudioFileName)) {
    case tags::TAudioContainer::Flac:
    case tags::TAudioContainer::OggVorbis:
    case tags::TAudioContainer::OggOpus: {
        tags::TXiphTags xiph;
        if (tags::ReadXiphTags(AudioFileName, container, false, xiph))
            album = {NormalizeTagText(xiph.Album), NormalizeTagText(xiph.AlbumArtist)};
        return album;
    }
    case tags::TAudioContainer::Mp4: {
        tags::TMP4Tag mp4;
        if (mp4.LoadFromFile(AudioFileName) == tags::MP4TAGLIBRARY_SUCCESS)
            album = {NormalizeTagText(mp4.GetText(u"\u00A9alb")), NormalizeTagText(mp4.GetText(u"aART"))};
        return album;
    }
    default:
        break;
    }
    tags::TID3v2Tag id3v2;
    static const tags::TFrameID kWanted[] = {tags::FrameIDFromString(u"TALB"), tags::FrameIDFromString(u"TPE2")};
    if (id3v2.LoadFramesFromFile(AudioFileName, kWanted) == tags::ID3V2LIBRARY_SUCCESS) {
        id3v2.RemoveUnsynchronisationOnAllFrames();
        id3v2.DeCompressAllFrames();
        return {NormalizeTagText(id3v2.GetUnicodeText(u"TALB", false)),
                NormalizeTagText(id3v2.GetUnicodeText(u"TPE2", false))};
    }
    tags::TID3v1Tag id3v1;
    id3v1.LoadFromFile(AudioFileName);
    if (id3v1.Loaded)
        album.Album = NormalizeTagText(id3v1.Album);
    return album;
}

} // namespace sonimage::workflow
