// Any bytes as the end of an MP3: the ID3v1 block and a Lyrics3 block in front of it.
#include "base/MemoryStream.h"
#include "formats/id3v1/ID3v1Library.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sonimage::base::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    sonimage::formats::TID3v1Tag tag;
    const int32_t result = tag.LoadFromStream(stream);
    if (result != 0 && result != 4 && result != 0xFFFF)
        __builtin_trap();
    if (result != 0 && (tag.Loaded || !tag.Title.empty()))
        __builtin_trap(); // a failed load leaves nothing behind
    return 0;
}
