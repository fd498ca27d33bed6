/*
 * Reads the time out of one progress line by comparing the text after its last "time=" with a
 * fixed shape, character by character. Any departure from the shape gives -1, while text after the
 * shape is ignored.
 */
#include "ffmpeg/AudioProgress.h"

namespace sonimage::workflow {

int64_t ParseAudioOnlyProgressTime(std::u16string_view Line)
{
    if (!Line.starts_with(u"size="))
        return -1;
    constexpr std::u16string_view key = u"time=";
    const size_t at = Line.rfind(key);
    if (at == std::u16string_view::npos)
        return -1;
    // HH:MM:SS.cc, as the video runs' report gives it.
    const std::u16string_view time = Line.substr(at + key.size());
    constexpr std::u16string_view shape = u"00:00:00.00";
    if (time.size() < shape.size())
        return -1;
    int64_t parts[4] = {};
    int part = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char16_t c = time[i];
        if (shape[i] != u'0') {
            if (c != shape[i])
                return -1;
            ++part;
            continue;
        }
        if (c < u'0' || c > u'9')
            return -1;
        parts[part] = parts[part] * 10 + (c - u'0');
    }
    // The last part counts hundredths, hence the factor 10: 00:00:20.01 gives 20 * 1000 + 1 * 10 =
    // 20010.
    return parts[0] * 3600000 + parts[1] * 60000 + parts[2] * 1000 + parts[3] * 10;
}

} // namespace sonimage::workflow
