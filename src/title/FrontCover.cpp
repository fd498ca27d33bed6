/*
 * Finds the cover picture in a song's tags and decodes it to an opaque 32-bit bitmap. The tag
 * kinds are tried in the order Xiph, MP4, ID3v2, and the first kind present decides: if none of
 * its pictures decodes, the others are not asked. ID3v2 frames must first be taken apart into type
 * and picture bytes, while the other two hand their bytes straight to the decoder.
 */
#include "title/FrontCover.h"

#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/PictureExtras.h"
#include "imaging/codecs/PngCodec.h"
#include "imaging/codecs/WebpCodec.h"
#include "tagging/SongTagReader.h"

#include <cstring>
#include <optional>
#include <vector>

namespace sonimage::workflow {
namespace {

struct Picture {
    uint8_t Type = 0;
    std::vector<uint8_t> Data;
};

// An attached-picture frame: encoding, MIME type, picture type, description, picture bytes.
// (Version 2.2 frames arrive rebuilt in this form by the reader.)
std::optional<Picture> ParsePictureFrame(const std::vector<uint8_t>& Content)
{
    size_t at = 0;
    if (Content.size() < 4)
        return std::nullopt;
    const uint8_t encoding = Content[at++];
    // With encoding 0, "image/png" and an empty description, the MIME type ends at the zero at 10,
    // the picture type is at 11, the description's zero at 12 and the picture starts at 13.
    while (at < Content.size() && Content[at] != 0)
        ++at; // MIME type
    // Steps over the zero; without one, the position is already past the end and the frame is
    // dropped.
    if (++at >= Content.size())
        return std::nullopt;
    Picture picture;
    picture.Type = Content[at++];
    if (encoding == 1 || encoding == 2) { // UTF-16: ends at a zero unit
        // Compares whole pairs, since a single zero byte is half of a plain letter: "A" is 41 00
        // or 00 41.
        while (at + 1 < Content.size() && (Content[at] != 0 || Content[at + 1] != 0))
            at += 2;
        at += 2;
    } else {
        while (at < Content.size() && Content[at] != 0)
            ++at;
        at += 1;
    }
    // Covers both a description that never ends and a frame with no picture bytes after it.
    if (at >= Content.size())
        return std::nullopt;
    picture.Data.assign(Content.begin() + static_cast<std::ptrdiff_t>(at), Content.end());
    return picture;
}

// Chooses the codec by the leading bytes; the MIME type in the tag is not consulted. Out is
// written only on success, so a caller can go on to the next picture after a failure.
bool Decode(const uint8_t* Data, size_t Size, imaging::TQVBitmap& Out)
{
    imaging::TQVBitmap decoded;
    // Upright and in sRGB, as a picture loaded from a file.
    imaging::TPictureExtras extras;
    try {
        if (Size > 3 && Data[0] == 0xFF && Data[1] == 0xD8)
            imaging::JpegDecode(Data, Size, decoded, &extras);
        else if (Size > 8 && std::memcmp(Data, "\x89PNG", 4) == 0)
            imaging::PngDecode(Data, Size, decoded, nullptr, &extras);
        else if (Size > 12 && std::memcmp(Data, "RIFF", 4) == 0 &&
                 std::memcmp(Data + 8, "WEBP", 4) == 0)
            imaging::WebpDecode(Data, Size, decoded, &extras);
        else if (Size > 2 && Data[0] == 'B' && Data[1] == 'M')
            imaging::BmpDecode(Data, Size, decoded);
        else
            return false;
        imaging::ApplyPictureExtras(decoded, extras);
    } catch (const std::exception&) {
        // A damaged picture counts as not decodable and does not end the search.
        return false;
    }
    if (decoded.Empty())
        return false;
    // Opaque, as a picture loaded from a file.
    decoded.SetPixelFormat(imaging::pf32bit);
    // The loop relies on the 32-bit format set above: four bytes a pixel, alpha last, so a picture
    // of two pixels has bytes 3 and 7 set.
    uint8_t* p = decoded.Bits();
    for (size_t i = 0, n = size_t(decoded.Width()) * decoded.Height(); i < n; ++i)
        p[4 * i + 3] = 255;
    Out = std::move(decoded);
    return true;
}

bool Decode(const std::vector<uint8_t>& Data, imaging::TQVBitmap& Out)
{
    return Decode(Data.data(), Data.size(), Out);
}

} // namespace

bool LoadFrontCover(const std::filesystem::path& AudioFile, imaging::TQVBitmap& Out)
{
    // Every ID3v2 frame: a tag may hold several pictures, and the front one need not be first.
    SongTag song(AudioFile, {.Pictures = true, .Id3v2Frames = {}});
    if (const formats::TXiphTags* xiph = song.Xiph()) {
        // The first pass accepts only front covers (type 3); the second takes the first picture of
        // whatever type that decodes, so a broken front cover does not hide a good one.
        for (const formats::TXiphPicture& picture : xiph->Pictures)
            if (picture.Type == 3 && Decode(picture.Data, picture.Size, Out))
                return true;
        for (const formats::TXiphPicture& picture : xiph->Pictures)
            if (Decode(picture.Data, picture.Size, Out))
                return true;
        return false;
    }
    if (formats::TMP4Tag* mp4 = song.Mp4()) {
        // No picture type is looked at here, so the first entry that decodes wins.
        if (const formats::TMP4Atom* covr = mp4->FindAtom(u"covr"))
            for (const auto& data : covr->Datas)
                if (Decode(data->GetAsBytes(), Out))
                    return true;
        return false;
    }
    const formats::TID3v2Tag* tag = song.Id3v2();
    if (!tag)
        return false;
    // Gathered before decoding because the two passes below need the type of each picture; frames
    // that cannot be parsed are left out.
    std::vector<Picture> pictures;
    for (const auto& frame : tag->Frames) {
        if (formats::FrameIDToString(frame->ID) != "APIC" || !frame->Stream)
            continue;
        if (auto picture = ParsePictureFrame(frame->Stream->Bytes()))
            pictures.push_back(std::move(*picture));
    }
    for (const Picture& picture : pictures)
        if (picture.Type == 3 && Decode(picture.Data, Out))
            return true;
    for (const Picture& picture : pictures)
        if (Decode(picture.Data, Out))
            return true;
    return false;
}

} // namespace sonimage::workflow
