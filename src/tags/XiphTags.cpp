/*
 * Tells an audio file's container from its leading bytes and reads song texts and pictures out of
 * FLAC, Ogg Vorbis and Ogg Opus files through TagLib. The container found by the sniffing step
 * selects the TagLib class for the reading step, which turns down the MP4 and unknown kinds. What
 * is read is converted or shared into the result, so nothing there depends on the TagLib file
 * object, which is gone on return.
 */
#include "tags/XiphTags.h"

#include "base/TextCodecs.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sonimage::tags {
namespace {

// A field may hold several values; the first one counts. A missing field and an empty one both
// give an empty string.
std::u16string FirstField(const TagLib::Ogg::FieldListMap& Fields, const char* Key)
{
    const auto it = Fields.find(Key);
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
        // Skipped pictures leave no entry, so an empty result can also mean that the pictures were
        // empty or too large.
        if (data->isEmpty() || data->size() > kMaxXiphPictureBytes)
            continue;
        TXiphPicture taken;
        taken.Type = static_cast<uint32_t>(picture->type());
        // Data points into the buffer that Owner keeps alive. Both Data and Size must be taken
        // before the move below, which leaves the local pointer null.
        taken.Data = reinterpret_cast<const uint8_t*>(data->data());
        taken.Size = data->size();
        taken.Owner = std::move(data);
        Out.push_back(std::move(taken));
    }
}

void TakeComment(TagLib::Ogg::XiphComment* Comment, bool WantPictures, TXiphTags& Tags)
{
    // TagLib returns null for a FLAC file without a comment block; the tags then stay empty, and
    // the caller still reports success.
    if (!Comment)
        return;
    const TagLib::Ogg::FieldListMap& fields = Comment->fieldListMap();
    Tags.Title = FirstField(fields, "TITLE");
    Tags.Artist = FirstField(fields, "ARTIST");
    Tags.Comment = FirstField(fields, "COMMENT");
    // Some files keep the remark under DESCRIPTION; it is used when COMMENT is missing or its
    // first value is empty.
    if (Tags.Comment.empty())
        Tags.Comment = FirstField(fields, "DESCRIPTION");
    Tags.Album = FirstField(fields, "ALBUM");
    Tags.AlbumArtist = FirstField(fields, "ALBUMARTIST");
    if (WantPictures)
        TakePictures(Comment->pictureList(), Tags.Pictures);
}

} // namespace

TAudioContainer SniffAudioContainer(const std::filesystem::path& File)
{
    // Plain system calls: a stream object would cost more than the two reads.
    const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TAudioContainer::Other;
    // Closes the descriptor on each of the returns below.
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    uint8_t head[64] = {};
    const ssize_t read = ::pread(fd, head, sizeof head, 0);
    // A failed read counts as zero bytes, so the length checks below fail and the answer is Other.
    const size_t got = read > 0 ? static_cast<size_t>(read) : 0;
    if (got >= 4 && std::memcmp(head, "fLaC", 4) == 0)
        return TAudioContainer::Flac;
    if (got >= 10 && std::memcmp(head, "ID3", 3) == 0) {
        // A tag some taggers put in front of a FLAC stream.
        uint64_t size = 10;
        // The size is stored as four bytes of seven bits, high byte first, and leaves out the
        // 10-byte header. Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the stream starts at 267.
        for (int i = 6; i < 10; ++i)
            size += uint64_t(head[i] & 0x7F) << (7 * (9 - i));
        // This flag announces a 10-byte footer, which the stored size leaves out too.
        if (head[5] & 0x10)
            size += 10;
        char magic[4] = {};
        return ::pread(fd, magic, 4, static_cast<off_t>(size)) == 4 && std::memcmp(magic, "fLaC", 4) == 0
                   ? TAudioContainer::Flac
                   : TAudioContainer::Other;
    }
    // The first Ogg page holds the identification header of the first stream.
    if (got >= 27 && std::memcmp(head, "OggS", 4) == 0) {
        // Byte 26 counts the entries of the segment table, one byte each, and the page's data
        // follows the table. With one segment the data starts at 28, so OpusHead needs 36 bytes
        // read.
        const size_t segments = head[26];
        const size_t body = 27 + segments;
        if (got >= body + 8 && std::memcmp(head + body, "OpusHead", 8) == 0)
            return TAudioContainer::OggOpus;
        if (got >= body + 7 && std::memcmp(head + body, "\x01vorbis", 7) == 0)
            return TAudioContainer::OggVorbis;
        return TAudioContainer::Other;
    }
    if (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0)
        return TAudioContainer::Mp4;
    return TAudioContainer::Other;
}

bool ReadXiphTags(const std::filesystem::path& File, TAudioContainer Container, bool WantPictures, TXiphTags& Tags)
{
    // Cleared first, so a failed read leaves no values of an earlier file behind.
    Tags = TXiphTags{};
    const char* name = File.c_str();
    switch (Container) {
    case TAudioContainer::Flac: {
        TagLib::FLAC::File file(name, false);
        if (!file.isValid())
            return false;
        // FLAC keeps pictures in blocks of its own, so they are taken from the file below and not
        // from the comment.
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

// Prefers type 3, the front cover, and otherwise gives the first picture, or null when there is
// none. The result points into the vector and is valid only while that is unchanged.
const TXiphPicture* FrontPicture(const std::vector<TXiphPicture>& Pictures)
{
    for (const TXiphPicture& picture : Pictures)
        if (picture.Type == 3)
            return &picture;
    return Pictures.empty() ? nullptr : &Pictures.front();
}

} // namespace sonimage::tags
