#pragma once
// Which container an audio file is, from its first bytes.
#include <filesystem>

namespace sonimage::formats {

enum class TAudioContainer { Other, Flac, OggVorbis, OggOpus, Mp4 };

// What the first bytes say the file is (an ID3v2 tag in front of a FLAC stream is passed
// over); Other for MP3, WAV and everything else, and for a file that cannot be read.
TAudioContainer SniffAudioContainer(const std::filesystem::path& File);

// FLAC, Ogg Vorbis or Ogg Opus: the formats TagLib reads for us.
inline bool IsXiphContainer(TAudioContainer Container)
{
    return Container == TAudioContainer::Flac || Container == TAudioContainer::OggVorbis ||
           Container == TAudioContainer::OggOpus;
}

} // namespace sonimage::formats
