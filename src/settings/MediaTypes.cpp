/*
 * Sorts files into audio, pictures or neither by comparing the extension with two fixed tables.
 * The same tables supply the text for dialog filters and messages, so what is offered and what is
 * accepted stay in step. Nothing here opens a file: the name alone decides.
 */
#include "settings/MediaTypes.h"

namespace sonimage::workflow {

const std::vector<MediaType>& AudioTypes()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Extensions must be written in lower case, as MediaKindOf lowers only the file's side before
    // comparing. The order here is the order in dialogs and messages.
    static const std::vector<MediaType> types = {
        {"MP3 Audio File", {"mp3"}},
        {"WAVE Audio File", {"wav"}},
        {"AIFF Audio File", {"aif", "aiff"}},
        {"DSF Audio File", {"dsf"}},
        {"DSDIFF Audio File", {"dff"}},
        {"FLAC Audio File", {"flac"}},
        {"Ogg Vorbis Audio File", {"ogg", "oga"}},
        {"Opus Audio File", {"opus"}},
        {"MPEG-4 Audio File", {"m4a"}},
    };
    return types;
}

const std::vector<MediaType>& PictureTypes()
{
    static const std::vector<MediaType> types = {
        {"JPEG Image File", {"jpg", "jpeg"}},
        {"Portable Network Graphics", {"png"}},
        {"Bitmaps", {"bmp"}},
        {"TGA Image File", {"tga"}},
        {"Photoshop Image File", {"psd"}},
        {"WebP Image File", {"webp"}},
    };
    return types;
}

namespace {

const std::vector<MediaType>& TypesOf(MediaKind Kind)
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<MediaType> none;
    return Kind == MediaKind::Audio ? AudioTypes() : Kind == MediaKind::Picture ? PictureTypes() : none;
}

bool HasExtension(const std::vector<MediaType>& Types, const std::string& Extension)
{
    for (const MediaType& type : Types)
        for (const char* extension : type.Extensions)
            if (Extension == extension)
                return true;
    return false;
}

std::string Patterns(const MediaType& Type)
{
    std::string out;
    for (const char* extension : Type.Extensions)
        out += (out.empty() ? "*." : " *.") + std::string(extension);
    return out;
}

} // namespace

MediaKind MediaKindOf(const std::filesystem::path& File)
{
    // Only the last path component is searched, so the dot in "a.b/song" does not count and the
    // file is None.
    const std::string name = File.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return MediaKind::None;
    // "Live.2.MP3" gives "MP3", lowered to "mp3" below. A name ending in a dot gives an empty
    // extension, which no table row matches.
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    if (HasExtension(AudioTypes(), extension))
        return MediaKind::Audio;
    if (HasExtension(PictureTypes(), extension))
        return MediaKind::Picture;
    return MediaKind::None;
}

std::vector<std::string> DialogFilters(MediaKind Kind)
{
    const std::vector<MediaType>& types = TypesOf(Kind);
    std::string all;
    // Pools the patterns of all types for the first filter, with a space between types just as
    // Patterns puts one between extensions: "*.jpg *.jpeg *.png" and so on.
    for (const MediaType& type : types)
        all += (all.empty() ? "" : " ") + Patterns(type);
    std::vector<std::string> filters;
    filters.push_back(std::string(Kind == MediaKind::Audio ? "All audio files" : "All pictures") + " (" + all + ")");
    for (const MediaType& type : types)
        filters.push_back(std::string(type.Name) + " (" + Patterns(type) + ")");
    return filters;
}

std::string ExtensionList(MediaKind Kind)
{
    std::string out;
    for (const MediaType& type : TypesOf(Kind))
        for (const char* extension : type.Extensions)
            out += (out.empty() ? "" : ", ") + std::string(extension);
    return out;
}

} // namespace sonimage::workflow
