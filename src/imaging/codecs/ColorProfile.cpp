#include "imaging/codecs/ColorProfile.h"

#include "imaging/resample/Resampler.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace sonimage::imaging {
namespace {

struct CloseProfile {
    void operator()(void* Profile) const { cmsCloseProfile(Profile); }
};
using ProfilePtr = std::unique_ptr<void, CloseProfile>;

struct DeleteTransform {
    void operator()(void* Transform) const { cmsDeleteTransform(Transform); }
};
using TransformPtr = std::unique_ptr<void, DeleteTransform>;

ProfilePtr OpenProfile(const uint8_t* Data, size_t Size)
{
    // Shorter than a header and a tag count cannot be a profile.
    if (!Data || Size < 132 || Size > UINT32_MAX)
        return nullptr;
    return ProfilePtr(cmsOpenProfileFromMem(Data, static_cast<cmsUInt32Number>(Size)));
}

ProfilePtr Srgb()
{
    return ProfilePtr(cmsCreate_sRGBProfile());
}

// Profiles made for photographs often carry a perceptual table, which their maker tuned to
// squeeze a wide gamut into a small one gracefully; follow it. Without one (matrix/curve
// profiles such as Adobe RGB), relative colorimetric keeps in-gamut colours exact, and black
// point compensation maps a printing profile's ink black onto the screen's black.
TransformPtr MakeTransform(void* Source, cmsUInt32Number InFormat, void* Target, cmsUInt32Number OutFormat)
{
    const bool perceptual = cmsIsCLUT(Source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
    const cmsUInt32Number intent = perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    const cmsUInt32Number flags = perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION;
    return TransformPtr(cmsCreateTransform(Source, InFormat, Target, OutFormat, intent, flags));
}

struct SrgbColorants {
    cmsCIEXYZ Red{}, Green{}, Blue{};
    bool Valid = false;
};

// Little CMS's own sRGB, read once: building it costs more than the whole check.
const SrgbColorants& ReferenceColorants()
{
    static const SrgbColorants colorants = [] {
        SrgbColorants c;
        const ProfilePtr srgb = Srgb();
        const auto* r = srgb ? static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigRedColorantTag)) : nullptr;
        const auto* g = srgb ? static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigGreenColorantTag)) : nullptr;
        const auto* b = srgb ? static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigBlueColorantTag)) : nullptr;
        if (r && g && b) {
            c.Red = *r;
            c.Green = *g;
            c.Blue = *b;
            c.Valid = true;
        }
        return c;
    }();
    return colorants;
}

bool SameColorant(void* Profile, cmsTagSignature Tag, const cmsCIEXYZ& Reference)
{
    const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, Tag));
    // sRGB profiles in the wild differ in the fourth decimal (rounding, chromatic adaptation).
    constexpr double kTolerance = 0.002;
    return a && std::fabs(a->X - Reference.X) < kTolerance && std::fabs(a->Y - Reference.Y) < kTolerance &&
           std::fabs(a->Z - Reference.Z) < kTolerance;
}

double SrgbDecode(double Encoded)
{
    return Encoded <= 0.04045 ? Encoded / 12.92 : std::pow((Encoded + 0.055) / 1.055, 2.4);
}

// Every 8-bit level must come back to itself through the curve and sRGB's inverse, that is
// land in linear light within 0.3 of a level of where sRGB puts it.
bool SrgbCurve(void* Profile, cmsTagSignature Tag)
{
    struct Bounds {
        float Low[256], High[256];
    };
    static const Bounds bounds = [] {
        Bounds b;
        for (int i = 0; i < 256; ++i) {
            b.Low[i] = float(SrgbDecode(std::max(0.0, (i - 0.3) / 255)));
            b.High[i] = float(SrgbDecode(std::min(1.0, (i + 0.3) / 255)));
        }
        return b;
    }();
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(Profile, Tag));
    if (!curve)
        return false;
    for (int i = 0; i < 256; ++i) {
        const float linear = cmsEvalToneCurveFloat(curve, cmsFloat32Number(i / 255.0));
        if (!(linear >= bounds.Low[i] && linear <= bounds.High[i]))
            return false;
    }
    return true;
}

bool IsSrgb(void* Profile)
{
    if (cmsGetColorSpace(Profile) != cmsSigRgbData || cmsGetPCS(Profile) != cmsSigXYZData)
        return false;
    // A table, when present, is used instead of the matrix and could do anything.
    for (cmsTagSignature table : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigDToB0Tag, cmsSigDToB1Tag,
                                  cmsSigDToB2Tag})
        if (cmsIsTag(Profile, table))
            return false;
    const SrgbColorants& srgb = ReferenceColorants();
    return srgb.Valid && SameColorant(Profile, cmsSigRedColorantTag, srgb.Red) &&
           SameColorant(Profile, cmsSigGreenColorantTag, srgb.Green) &&
           SameColorant(Profile, cmsSigBlueColorantTag, srgb.Blue) && SrgbCurve(Profile, cmsSigRedTRCTag) &&
           SrgbCurve(Profile, cmsSigGreenTRCTag) && SrgbCurve(Profile, cmsSigBlueTRCTag);
}

// Rows of a 32-bit picture through a transform on the engine's threads; the rows of a
// bitmap are contiguous, so each share is one call.
void TransformRows(TBitmap& Bitmap, void* Transform)
{
    const int w = Bitmap.Width();
    ResampleParallelRows(Bitmap.Height(), double(w) * 40, [&](int First, int Count) {
        cmsDoTransform(Transform, Bitmap.ScanLine(First), Bitmap.ScanLine(First),
                       static_cast<cmsUInt32Number>(size_t(w) * Count));
    });
}

bool GreyToSrgb(TBitmap& Bitmap, void* Source)
{
    const ProfilePtr srgb = Srgb();
    if (!srgb)
        return false;
    const TransformPtr transform = MakeTransform(Source, TYPE_GRAY_8, srgb.get(), TYPE_RGB_8);
    if (!transform)
        return false;
    // 256 levels through Little CMS once, then a table for every byte: grey pictures arrive
    // with three equal channels.
    uint8_t levels[256], rgb[256 * 3];
    for (int i = 0; i < 256; ++i)
        levels[i] = uint8_t(i);
    cmsDoTransform(transform.get(), levels, rgb, 256);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = rgb[3 * i + 1];
    uint8_t* p = Bitmap.Bits();
    for (size_t i = 0, n = size_t(Bitmap.Width()) * Bitmap.Height(); i < n; ++i, p += 4) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
    return true;
}

} // namespace

bool IsSrgbProfile(const uint8_t* Profile, size_t Size)
{
    const ProfilePtr profile = OpenProfile(Profile, Size);
    return profile && IsSrgb(profile.get());
}

bool ConvertToSrgb(TBitmap& Bitmap, const uint8_t* Profile, size_t Size)
{
    if (Bitmap.Empty() || Bitmap.PixelFormat() != pf32bit)
        return false;
    const ProfilePtr source = OpenProfile(Profile, Size);
    if (!source)
        return false;
    // A raw number: a damaged header may hold a value that is none of the enumeration's.
    const uint32_t space = cmsGetColorSpace(source.get());
    if (space == cmsSigGrayData)
        return GreyToSrgb(Bitmap, source.get());
    if (space != cmsSigRgbData || IsSrgb(source.get()))
        return false;
    const ProfilePtr srgb = Srgb();
    if (!srgb)
        return false;
    // Same layout in and out: the transform leaves the alpha bytes where they are.
    const TransformPtr transform = MakeTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8);
    if (!transform)
        return false;
    TransformRows(Bitmap, transform.get());
    return true;
}

bool ConvertCmykToSrgb(TBitmap& Bitmap, bool Inverted, const uint8_t* Profile, size_t Size)
{
    if (Bitmap.Empty() || Bitmap.PixelFormat() != pf32bit)
        return false;
    const ProfilePtr source = OpenProfile(Profile, Size);
    if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData)
        return false;
    const ProfilePtr srgb = Srgb();
    if (!srgb)
        return false;
    const TransformPtr transform =
        MakeTransform(source.get(), Inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(), TYPE_BGRA_8);
    if (!transform)
        return false;
    const int w = Bitmap.Width();
    ResampleParallelRows(Bitmap.Height(), double(w) * 60, [&](int First, int Count) {
        // Ink bytes and colour bytes share the row, so each row goes through a copy.
        std::vector<uint8_t> inks(size_t(w) * 4);
        for (int y = First; y < First + Count; ++y) {
            uint8_t* row = Bitmap.ScanLine(y);
            std::memcpy(inks.data(), row, inks.size());
            cmsDoTransform(transform.get(), inks.data(), row, static_cast<cmsUInt32Number>(w));
            for (int x = 0; x < w; ++x)
                row[4 * x + 3] = 255;
        }
    });
    return true;
}

std::vector<uint8_t> JoinJpegIccSegments(const std::vector<std::span<const uint8_t>>& Segments)
{
    static const uint8_t kSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    std::vector<std::span<const uint8_t>> parts; // by sequence number - 1
    for (const std::span<const uint8_t>& segment : Segments) {
        if (segment.size() < 14 || std::memcmp(segment.data(), kSignature, 12) != 0)
            continue;
        const int sequence = segment[12], count = segment[13];
        if (count == 0 || sequence == 0 || sequence > count || (!parts.empty() && int(parts.size()) != count))
            return {};
        if (parts.empty())
            parts.resize(size_t(count));
        std::span<const uint8_t>& part = parts[size_t(sequence - 1)];
        if (part.data())
            return {};
        part = segment.subspan(14);
        if (!part.data())
            return {};
    }
    size_t total = 0;
    for (const std::span<const uint8_t>& part : parts) {
        if (!part.data())
            return {};
        total += part.size();
    }
    std::vector<uint8_t> profile;
    profile.reserve(total);
    for (const std::span<const uint8_t>& part : parts)
        profile.insert(profile.end(), part.begin(), part.end());
    return profile;
}

} // namespace sonimage::imaging
