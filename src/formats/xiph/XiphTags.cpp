/*
 * Reads text fields and, on request, pictures from FLAC, Ogg Vorbis and Ogg Opus files.
 * ReadXiphTags opens the file with the TagLib class that fits the container and hands its comment
 * to TakeComment, while pictures pass through TakePictures. Each TagLib file object ends with its
 * switch case, so results must not depend on it: texts are converted to UTF-16 strings, and each
 * picture holds a share of its buffer.
 */
#include "formats/xiph/XiphTags.h"

#include "base/TextCodecs.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>

namespace sonimage::formats {
namespace {

std::u16string FirstField(const TagLib::Ogg::FieldListMap& Fields, const char* Key)
{
    const auto it = Fields.find(Key);
    // A key can be present with an empty list, on which front() must not be called.
    if (it == Fields.end() || it->second.isEmpty())
        return {};
    const std::string utf8 = it->second.front().to8Bit(true);
    return base::DecodeUtf8(utf8);
}

void TakePictures(const TagLib::List<TagLib::FLAC::Picture*>& Pictures, std::vector<TXiphPicture>& Out)
{
    for (const TagLib::FLAC::Picture* picture : Pictures) {
        // ByteVector copies share their buffer, so this outlives the file without a copy.
        auto data = std::make_shared<const TagLib::ByteVector>(picture->data());
        if (data->isEmpty() || data->size() > kMaxXiphPictureBytes)
            continue;
        TXiphPicture taken;
        taken.Type = static_cast<uint32_t>(picture->type());
        // The vector is const, so data() is the overload that does not detach, which would copy
        // the shared buffer.
        taken.Data = reinterpret_cast<const uint8_t*>(data->data());
        taken.Size = data->size();
        // Moving the pointer leaves the vector where it is, so Data stays valid.
        taken.Owner = std::move(data);
        Out.push_back(std::move(taken));
    }
}

void TakeComment(TagLib::Ogg::XiphComment* Comment, bool WantPictures, TXiphTags& Tags)
{
    if (!Comment)
        return;
    const TagLib::Ogg::FieldListMap& fields = Comment->fieldListMap();
    Tags.Title = FirstField(fields, "TITLE");
    Tags.Artist = FirstField(fields, "ARTIST");
    Tags.Comment = FirstField(fields, "COMMENT");
    // An empty COMMENT falls back as well, not just a missing one.
    if (Tags.Comment.empty())
        Tags.Comment = FirstField(fields, "DESCRIPTION");
    Tags.Album = FirstField(fields, "ALBUM");
    Tags.AlbumArtist = FirstField(fields, "ALBUMARTIST");
    if (WantPictures)
        TakePictures(Comment->pictureList(), Tags.Pictures);
}

} // namespace

bool ReadXiphTags(const std::filesystem::path& File, TAudioContainer Container, bool WantPictures, TXiphTags& Tags)
{
    // Cleared first, so a failed read leaves no tags of an earlier file.
    Tags = TXiphTags{};
    const char* name = File.c_str();
    switch (Container) {
    case TAudioContainer::Flac: {
        TagLib::FLAC::File file(name, false);
        if (!file.isValid())
            return false;
        // With false no comment is created, so this may be null, which TakeComment accepts. FLAC
        // pictures come from the file's own blocks below, not from comment fields.
        TakeComment(file.xiphComment(false), false, Tags);
        if (WantPictures)
            TakePictures(file.pictureList(), Tags.Pictures);
        return true;
    }
    case TAudioContainer::OggVorbis: {
        TagLib::Ogg::Vorbis::File file(name, false);
        if (!file.isValid())
            return false;
        TakeComment(file.tag(), WantPictures, Tags);
        return true;
    }
    case TAudioContainer::OggOpus: {
        TagLib::Ogg::Opus::File file(name, false);
        if (!file.isValid())
            return false;
        TakeComment(file.tag(), WantPictures, Tags);
        return true;
    }
    default:
        return false;
    }
}

// The result points into Pictures and holds only while that vector is unchanged.
const TXiphPicture* FrontPicture(const std::vector<TXiphPicture>& Pictures)
{
    for (const TXiphPicture& picture : Pictures)
        if (picture.Type == 3)
            return &picture;
    return Pictures.empty() ? nullptr : &Pictures.front();
}

} // namespace sonimage::formats
