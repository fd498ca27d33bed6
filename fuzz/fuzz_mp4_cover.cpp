// The covr item on any MP4: load, replace the cover with bytes from the input, save into a
// memory stream, load again. Never a crash; a save that reports success reads back exactly one
// cover with those bytes and data type 13, and a covr read from the input never outgrows it.
#include "base/MemoryStream.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace sonimage;
    if (Size < 2)
        return 0;
    // First byte: how much of the end becomes the new cover (0: remove it).
    const size_t coverSize = std::min<size_t>(Data[0], Size - 1);
    const std::vector<uint8_t> cover(Data + Size - coverSize, Data + Size);
    base::TMemoryStream stream(std::vector<uint8_t>(Data + 1, Data + Size - coverSize));
    formats::TMP4Tag tag;
    const int32_t loaded = tag.LoadFromStream(stream, true);
    if (formats::TMP4Atom* old = tag.FindAtom(u"covr"))
        for (const auto& data : old->Datas)
            if (data->GetAsBytes().size() > Size)
                std::abort();
    while (tag.DeleteAtom(u"covr")) {
    }
    if (!cover.empty()) {
        formats::TMP4AtomData* data = tag.AddAtom(u"covr")->AddData();
        data->DataType = 13;
        data->Data.Write(cover.data(), static_cast<int32_t>(cover.size()));
    }
    int32_t saved = -1;
    try {
        saved = tag.SaveToStream(stream, true, true, {});
    } catch (const std::exception&) {
        return 0;
    }
    if (saved == 0 && (loaded == 0 || loaded == 1)) {
        formats::TMP4Tag again;
        stream.SetPosition(0);
        if (again.LoadFromStream(stream, true) == 0) {
            formats::TMP4Atom* covr = again.FindAtom(u"covr");
            if (cover.empty() != (covr == nullptr))
                std::abort();
            if (covr && (covr->Count() != 1 || covr->Datas[0]->DataType != 13 || covr->Datas[0]->GetAsBytes() != cover))
                std::abort();
        }
    }
    return 0;
}
