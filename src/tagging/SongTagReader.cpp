/*
 * Chooses the tag reader by the container sniffed from the audio file and records whether it
 * loaded, which decides if the accessors hand out the tag or nullptr.
 */
#include "tagging/SongTagReader.h"

namespace sonimage::workflow {

SongTag::SongTag(const std::filesystem::path& AudioFile, const SongTagWants& Wants)
{
    switch (const formats::TAudioContainer container = formats::SniffAudioContainer(AudioFile)) {
    case formats::TAudioContainer::Flac:
    case formats::TAudioContainer::OggVorbis:
    case formats::TAudioContainer::OggOpus:
        FLoaded = formats::ReadXiphTags(AudioFile, container, Wants.Pictures, FTag.emplace<formats::TXiphTags>());
        return;
    case formats::TAudioContainer::Mp4:
        FLoaded = FTag.emplace<formats::TMP4Tag>().LoadFromFile(AudioFile) == formats::MP4TAGLIBRARY_SUCCESS;
        return;
    default:
        break;
    }
    // The variant starts out holding its first alternative, the ID3v2 tag, and the cases that
    // replace it have returned by now, so this std::get cannot throw.
    formats::TID3v2Tag& id3v2 = std::get<formats::TID3v2Tag>(FTag);
    const int32_t result = Wants.Id3v2Frames.empty() ? id3v2.LoadFromFile(AudioFile)
                                                     : id3v2.LoadFramesFromFile(AudioFile, Wants.Id3v2Frames);
    FLoaded = result == formats::ID3V2LIBRARY_SUCCESS;
    if (FLoaded) {
        id3v2.RemoveUnsynchronisationOnAllFrames();
        id3v2.DeCompressAllFrames();
    }
}

} // namespace sonimage::workflow
