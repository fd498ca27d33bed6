// The whole ID3v2 load path over arbitrary bytes: the tag at the start, the five
// containers, the beginning search, the audio probe after the tag, the post-processing and
// the text getters the import calls; with bit 5 of the first byte, the import's narrower
// load of three frames from a file instead.
#include "formats/id3v2/ID3v2Library.h"

#include "base/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace sonimage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    // The first byte picks the variant, so one corpus covers all of them.
    const uint8_t mode = Data[0];
    formats::TID3v2Tag tag;
    if (mode & 32) {
        // The narrower load reads a file by its path.
        static const std::string path = "/tmp/fuzz_id3v2_import_" + std::to_string(getpid()) + ".mp3";
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data + 1), long(Size - 1));
        static const formats::TFrameID wanted[] = {formats::FrameIDFromString(u"TIT2"), formats::FrameIDFromString(u"TPE1"),
                                                formats::FrameIDFromString(u"COMM")};
        if (tag.LoadFramesFromFile(path, wanted) == 0) {
            tag.RemoveUnsynchronisationOnAllFrames();
            tag.DeCompressAllFrames();
        }
        (void)tag.GetUnicodeText(u"TIT2", false);
        formats::TLanguageID language;
        std::u16string description;
        (void)tag.GetUnicodeComment(u"COMM", language, description);
        return 0;
    }
    base::TMemoryStream stream(std::vector<uint8_t>(Data + 1, Data + Size));
    tag.BeginningSearchLength = (mode & 2) ? 4096 : 0;
    tag.ParseAudioAttributes = !(mode & 4);
    tag.TrimText = !(mode & 8);
    const int32_t result = tag.LoadFromStream(stream, mode & 1);
    if (result == 0) {
        tag.RemoveUnsynchronisationOnAllFrames();
        tag.DeCompressAllFrames();
    }
    (void)tag.GetUnicodeText(u"TIT2", false);
    (void)tag.GetUnicodeText(u"TPE1", (mode & 16) != 0);
    formats::TLanguageID language;
    std::u16string description, comment;
    (void)tag.GetUnicodeComment(u"COMM", language, description);
    (void)tag.FindUnicodeCommentByDescription(u"x", language, comment);
    for (int32_t i = 0; i < tag.FrameCount; ++i)
        (void)tag.GetUnicodeText(i, true);
    return 0;
}
