#include "formats/id3v2/ExtendedX87.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace sonimage::formats {

namespace {
constexpr int kBias = 16383;
constexpr uint64_t kIntegerBit = uint64_t(1) << 63;
} // namespace

TExtendedX87 TExtendedX87::FromBigEndianBytes(const uint8_t* Bytes)
{
    TExtendedX87 x;
    // The bytes 40 0E AC 44 and six zeros are 44100: exponent 0x400E - 16383 = 15, significand
    // 0xAC44 in the top 16 bits.
    x.FSignExponent = static_cast<uint16_t>((Bytes[0] << 8) | Bytes[1]);
    for (int i = 2; i < 10; ++i)
        x.FMantissa = (x.FMantissa << 8) | Bytes[i];
    return x;
}

std::array<uint8_t, 10> TExtendedX87::ToBigEndianBytes() const
{
    std::array<uint8_t, 10> out{};
    out[0] = static_cast<uint8_t>(FSignExponent >> 8);
    out[1] = static_cast<uint8_t>(FSignExponent);
    for (int i = 0; i < 8; ++i)
        out[2 + i] = static_cast<uint8_t>(FMantissa >> (56 - 8 * i));
    return out;
}

void TExtendedX87::FromDouble(double Value)
{
    uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    const uint16_t sign = (bits >> 63) ? 0x8000 : 0;
    const int exp = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    if (exp == 0x7FF) { // infinity or NaN
        FSignExponent = sign | 0x7FFF;
        // A double leaves its leading 1 implicit while this format stores it. Shifting the 52
        // fraction bits by 11 puts them right below it.
        FMantissa = kIntegerBit | (frac << 11);
        return;
    }
    if (exp == 0) {
        if (frac == 0) {
            FSignExponent = sign;
            FMantissa = 0;
            return;
        }
        // Subnormal double: normalise, the 80-bit format has the range for it.
        uint64_t m = frac << 11;
        // Subnormals share the exponent -1022. The loop ends because frac is not zero: for frac =
        // 1 it shifts 52 times and leaves e at -1074.
        int e = 1 - 1023;
        while ((m & kIntegerBit) == 0) {
            m <<= 1;
            --e;
        }
        FSignExponent = sign | static_cast<uint16_t>(e + kBias);
        FMantissa = m;
        return;
    }
    FSignExponent = sign | static_cast<uint16_t>(exp - 1023 + kBias);
    FMantissa = kIntegerBit | (frac << 11);
}

double TExtendedX87::ToDouble() const
{
    const int exp = FSignExponent & 0x7FFF;
    const bool negative = Negative();
    double v;
    if (exp == 0x7FFF) {
        // The shift drops the integer bit; a fraction of zero means infinity, anything else NaN.
        v = (FMantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::quiet_NaN();
    } else {
        // Exponent field 0 has the scale of field 1. The conversion to double rounds the
        // significand to 53 bits, and ldexp gives infinity when the result is too large.
        const int e = (exp == 0 ? 1 : exp) - kBias - 63;
        v = std::ldexp(static_cast<double>(FMantissa), e);
    }
    return negative ? -v : v;
}

int64_t TExtendedX87::ToInteger(bool RoundToNearest) const
{
    const int exp = FSignExponent & 0x7FFF;
    const bool negative = Negative();
    if (exp == 0x7FFF) {
        if ((FMantissa << 1) != 0)
            return 0; // NaN has no integer value
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    if (FMantissa == 0)
        return 0;
    // value = FMantissa * 2^(e - 63)
    const int e = (exp == 0 ? 1 : exp) - kBias;
    // The number of significand bits below the binary point: for 44100 e is 15 and shift 48, which
    // leaves 0xAC44.
    const int shift = 63 - e;
    uint64_t magnitude;
    if (shift <= 0) {
        if (shift == 0 && FMantissa < kIntegerBit)
            return negative ? -static_cast<int64_t>(FMantissa) : static_cast<int64_t>(FMantissa);
        // 2^63 or more: only -2^63 itself fits.
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    // Handled apart because shifting a 64-bit value by 64 or more is undefined. The value is below
    // 1 here.
    if (shift >= 64) {
        magnitude = 0;
        if (RoundToNearest && shift == 64 && FMantissa > kIntegerBit)
            magnitude = 1; // above one half; exactly one half goes to even zero
    } else {
        magnitude = FMantissa >> shift;
        if (RoundToNearest) {
            // 2.5 gives magnitude 2 with rest equal to half, and stays 2 because 2 is even; 3.5
            // becomes 4.
            const uint64_t rest = FMantissa & ((uint64_t(1) << shift) - 1);
            const uint64_t half = uint64_t(1) << (shift - 1);
            if (rest > half || (rest == half && (magnitude & 1)))
                ++magnitude;
        }
    }
    // Rounding up can carry 2^63 - 1 to 2^63, which no longer fits.
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

int64_t TExtendedX87::Round() const { return ToInteger(true); }
int64_t TExtendedX87::Trunc() const { return ToInteger(false); }

} // namespace sonimage::formats
