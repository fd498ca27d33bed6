// Loading MP4 metadata from arbitrary bytes must never crash, hang or read out of bounds.
#include "base/MemoryStream.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace sonimage;
    for (bool buffered : {true, false}) {
        base::TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
        formats::TMP4Tag tag;
        tag.LoadFromStream(stream, buffered);
        for (auto& item : tag.Atoms) {
            item->GetAsText();
            item->mean.GetAsText();
            item->name.GetAsText();
            item->CalculateAtomSize();
        }
        tag.CalculateSize();
    }
    return 0;
}
