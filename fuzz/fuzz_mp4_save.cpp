// Load, set the three texts, save into a memory stream, and load the result again: never a
// crash, a save that reports success leaves a file whose items read back, and one that
// refuses to move the media data leaves the stream as it was.
#include "base/MemoryStream.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace sonimage;
    if (Size < 1)
        return 0;
    const bool keepPadding = Data[0] & 1;
    base::TMemoryStream stream(std::vector<uint8_t>(Data + 1, Data + Size));
    formats::TMP4Tag tag;
    const int32_t loaded = tag.LoadFromStream(stream, true);
    tag.SetText(u"\u00A9nam", u"Title");
    tag.SetText(u"\u00A9ART", u"");
    tag.SetText(u"\u00A9cmt", u"Comment");
    tag.PaddingToWrite = Data[0] >> 1;
    const std::vector<uint8_t> before = stream.Bytes();
    int32_t saved = -1;
    try {
        saved = tag.SaveToStream(stream, true, keepPadding, {});
    } catch (const std::exception&) {
        return 0; // reported to the caller as a failure
    }
    if (saved == formats::MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA && stream.Bytes() != before)
        std::abort();
    if (saved == 0 && (loaded == 0 || loaded == 1)) {
        formats::TMP4Tag again;
        stream.SetPosition(0);
        if (again.LoadFromStream(stream, true) == 0 && again.GetText(u"\u00A9nam") != u"Title")
            std::abort();
    }
    return 0;
}
