// Colour profiles from outside: joining JPEG APP2 segments, recognising sRGB, and converting a
// small picture through whatever Little CMS accepts. The first byte chooses: bit 0, the rest is
// a chain of segments (two length bytes, big-endian, then the segment); bit 1, the picture
// holds Adobe-inverted CMYK inks.
#include "imaging/codecs/ColorProfile.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace {

void FillPicture(sonimage::imaging::TBitmap& Bitmap)
{
    Bitmap.SetSize(7, 5);
    uint8_t* p = Bitmap.Bits();
    for (int i = 0; i < 7 * 5 * 4; ++i)
        p[i] = uint8_t(i * 37);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace sonimage::imaging;
    if (Size < 1)
        return 0;
    const uint8_t mode = Data[0];
    std::span<const uint8_t> rest(Data + 1, Size - 1);
    std::vector<uint8_t> profile;
    if (mode & 1) {
        std::vector<std::span<const uint8_t>> segments;
        while (rest.size() >= 2) {
            const size_t length = std::min<size_t>(size_t(rest[0]) << 8 | rest[1], rest.size() - 2);
            segments.push_back(rest.subspan(2, length));
            rest = rest.subspan(2 + length);
        }
        profile = JoinJpegIccSegments(segments);
    } else {
        profile.assign(rest.begin(), rest.end());
    }
    IsSrgbProfile(profile.data(), profile.size());
    TBitmap picture;
    FillPicture(picture);
    ConvertToSrgb(picture, profile.data(), profile.size());
    FillPicture(picture);
    ConvertCmykToSrgb(picture, (mode & 2) != 0, profile.data(), profile.size());
    return 0;
}
