#pragma once
// Building blocks for hand-made files: integers in either byte order, zlib streams, PNG chunks.
#include <cstdint>
#include <string>

namespace sonimage::test {

std::string Be16(uint32_t v);
std::string Be32(uint32_t v);
std::string Le16(uint32_t v);
std::string Le32(uint32_t v);

// A zlib stream (RFC 1950) of Plain at the highest level.
std::string Deflate(const std::string& Plain);

// A PNG chunk with its CRC; DeclaredLength is what its length field claims.
std::string PngChunk(const std::string& Type, const std::string& Data, uint32_t DeclaredLength);
std::string PngChunk(const std::string& Type, const std::string& Data);

} // namespace sonimage::test
