#pragma once
// The 80-bit x87 extended floating-point value: AIFF stores its sample rate in it, and the
// MPEG frame length is computed in it. Kept as its ten bytes, so it behaves the same on
// every processor, with or without a native 80-bit type.
#include <array>
#include <cstdint>

namespace sonimage::formats {

class TExtendedX87 {
public:
    TExtendedX87() = default;
    explicit TExtendedX87(double Value) { FromDouble(Value); }

    // Ten bytes as stored in an AIFF "COMM" chunk: sign and 15-bit exponent, then the
    // 64-bit significand with its explicit integer bit, most significant byte first.
    static TExtendedX87 FromBigEndianBytes(const uint8_t* Bytes);
    std::array<uint8_t, 10> ToBigEndianBytes() const;

    void FromDouble(double Value);
    double ToDouble() const;
    // To the nearest integer, halves to the even neighbour; saturates outside int64.
    int64_t Round() const;
    // Toward zero; saturates outside int64.
    int64_t Trunc() const;

    bool Negative() const { return (FSignExponent & 0x8000) != 0; }
    uint16_t SignExponent() const { return FSignExponent; }
    uint64_t Mantissa() const { return FMantissa; }

private:
    int64_t ToInteger(bool RoundToNearest) const;

    uint16_t FSignExponent = 0;
    uint64_t FMantissa = 0;
};

} // namespace sonimage::formats
