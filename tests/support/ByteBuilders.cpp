/*
 * Puts together the bytes of test files, building longer integers from shorter ones and PNG chunks
 * from those.
 */
#include "support/ByteBuilders.h"

#include <zlib.h>

namespace sonimage::test {

// Each cast keeps the low eight bits: 0x1234 gives 0x12, 0x34.
std::string Be16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Deflate(const std::string& Plain)
{
    uLongf size = compressBound(uLong(Plain.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Plain.data()),
              uLong(Plain.size()), 9);
    // compress2 has set size to the length used, so the unused rest is cut off.
    out.resize(size);
    return out;
}

std::string PngChunk(const std::string& Type, const std::string& Data, uint32_t DeclaredLength)
{
    const std::string body = Type + Data;
    // The CRC leaves out the length field, so it stays valid when DeclaredLength is false.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return Be32(DeclaredLength) + body + Be32(uint32_t(crc));
}

std::string PngChunk(const std::string& Type, const std::string& Data)
{
    return PngChunk(Type, Data, uint32_t(Data.size()));
}

} // namespace sonimage::test
