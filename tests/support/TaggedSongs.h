#pragma once
// Short songs in every audio format the program takes, tagged by the tools people tag with:
// metaflac (FLAC), vorbiscomment and mutagen (Ogg Vorbis), mutagen (Opus, M4A).
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::test {

struct SongTexts {
    std::string Title;
    std::string Artist;
    std::string Comment;
    // Ogg files written with DESCRIPTION in place of COMMENT.
    bool CommentAsDescription = false;
};

// "flac", "ogg", "opus" or "m4a".
const std::vector<std::string>& TaggedSongFormats();

// Makes File (its extension names the format): one second of tone, the texts and, when Cover
// is not empty, that JPEG or PNG as the front cover.
void MakeTaggedSong(const std::filesystem::path& File, const SongTexts& Texts, const std::filesystem::path& Cover);

// A plain-colour picture made by ImageMagick (the format by the extension), Colour as "#RRGGBB".
void MakeColourPicture(const std::filesystem::path& File, int Width, int Height, const std::string& Colour);

} // namespace sonimage::test
