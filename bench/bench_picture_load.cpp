// What reading a photo as phones and cameras store it costs beside a plain decode of the same
// 4000x3000 JPEG: the Exif read (Orientation 1, so nothing to turn), turning a portrait
// (Orientation 6), recognising an sRGB profile, and converting from an Adobe RGB profile.
// "plain" decodes without looking at any metadata, as pictures were read before; "untagged"
// is the same file on the path every load now takes. The pictures are made here. CPU time
// is the whole process's, since the conversion and the turn share rows with worker threads.
#include "imaging/codecs/ColorProfile.h"
#include "imaging/codecs/ExifOrientation.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/PictureExtras.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace sonimage::imaging;

using Bytes = std::vector<uint8_t>;

// Smooth light with grain, so the JPEG is the size of a real photo (about 4 MB at quality 90).
Bytes CameraJpeg()
{
    TBitmap picture;
    picture.SetSize(4000, 3000);
    uint32_t noise = 12345;
    for (int y = 0; y < 3000; ++y) {
        uint8_t* p = picture.ScanLine(y);
        for (int x = 0; x < 4000; ++x, p += 4) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 27) - 16;
            p[0] = uint8_t(std::clamp(x / 20 + grain, 0, 255));
            p[1] = uint8_t(std::clamp(y / 15 + grain, 0, 255));
            p[2] = uint8_t(std::clamp((x + y) / 30 + grain, 0, 255));
            p[3] = 255;
        }
    }
    return JpegEncode(picture, 90);
}

Bytes WithSegment(const Bytes& Jpeg, uint8_t Marker, const Bytes& Payload)
{
    const size_t length = Payload.size() + 2;
    Bytes out(Jpeg.size() + 2 + length);
    uint8_t* p = out.data();
    std::memcpy(p, Jpeg.data(), 2);
    const uint8_t header[4] = {0xFF, Marker, uint8_t(length >> 8), uint8_t(length)};
    std::memcpy(p + 2, header, 4);
    std::memcpy(p + 6, Payload.data(), Payload.size());
    std::memcpy(p + 6 + Payload.size(), Jpeg.data() + 2, Jpeg.size() - 2);
    return out;
}

// A camera's block: Orientation among other tags, and a 16 KB thumbnail behind them.
Bytes ExifBlock(int Orientation)
{
    Bytes b;
    auto put = [&b](uint32_t Value, int Count) { // little-endian
        for (int i = 0; i < Count; ++i)
            b.push_back(uint8_t(Value >> (8 * i)));
    };
    for (char c : std::string("Exif\0\0II", 8))
        b.push_back(uint8_t(c));
    put(42, 2);
    put(8, 4);
    put(3, 2);
    const uint32_t entries[3][4] = {{0x010F, 2, 6, 50}, {0x0110, 2, 6, 50}, {0x0112, 3, 1, uint32_t(Orientation)}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], 4);
    }
    put(0, 4);
    b.resize(b.size() + 16384, 0x5A);
    return b;
}

Bytes SaveProfile(cmsHPROFILE Profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(Profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

Bytes AdobeRgbProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    Bytes bytes = SaveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

Bytes IccSegment(const Bytes& Profile)
{
    static const char kHeader[] = "ICC_PROFILE\0\1\1";
    Bytes payload(14 + Profile.size());
    std::memcpy(payload.data(), kHeader, 14);
    std::memcpy(payload.data() + 14, Profile.data(), Profile.size());
    return payload;
}

const Bytes& File(const std::string& Name)
{
    static const std::map<std::string, Bytes> files = [] {
        const Bytes plain = CameraJpeg();
        return std::map<std::string, Bytes>{
            {"untagged", plain},
            {"exif", WithSegment(plain, 0xE1, ExifBlock(1))},
            {"portrait", WithSegment(plain, 0xE1, ExifBlock(6))},
            {"srgb", WithSegment(plain, 0xE2, IccSegment(SaveProfile(cmsCreate_sRGBProfile())))},
            {"adobe", WithSegment(plain, 0xE2, IccSegment(AdobeRgbProfile()))},
        };
    }();
    return files.at(Name);
}

// Decoding without looking at metadata: how every JPEG was read before.
void BM_Plain(benchmark::State& State)
{
    const Bytes& file = File("untagged");
    for (auto _ : State) {
        TBitmap bitmap;
        JpegDecode(file.data(), file.size(), bitmap);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}
BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();

// The load path of TQVBitmap::LoadFromFile (file reading aside).
void BM_Shown(benchmark::State& State, const std::string& Name)
{
    const Bytes& file = File(Name);
    for (auto _ : State) {
        TBitmap bitmap;
        TPictureExtras extras;
        JpegDecode(file.data(), file.size(), bitmap, &extras);
        ApplyPictureExtras(bitmap, extras);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}
BENCHMARK_CAPTURE(BM_Shown, untagged, std::string("untagged"))->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Shown, exif_orientation_1, std::string("exif"))->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Shown, srgb_profile, std::string("srgb"))->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Shown, exif_orientation_6, std::string("portrait"))->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Shown, adobe_rgb_profile, std::string("adobe"))->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();

// The pieces on their own.
void BM_ExifRead(benchmark::State& State)
{
    const Bytes block = ExifBlock(6);
    for (auto _ : State)
        benchmark::DoNotOptimize(ExifOrientationOf(block.data(), block.size()));
}
BENCHMARK(BM_ExifRead);

void BM_SrgbRecognised(benchmark::State& State)
{
    const Bytes profile = SaveProfile(cmsCreate_sRGBProfile());
    for (auto _ : State)
        benchmark::DoNotOptimize(IsSrgbProfile(profile.data(), profile.size()));
}
BENCHMARK(BM_SrgbRecognised)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
