#pragma once
// Byte-level builders for ID3v2 tags and frames, for the cases no tagging tool writes
// (version 2.2, unsynchronisation, compression, extended headers, damaged sizes).
#include <cstdint>
#include <string>

namespace sonimage::test::id3 {

inline std::string Synchsafe(uint32_t v)
{
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
inline std::string BigEndian32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string LittleEndian32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline std::string LittleEndian64(uint64_t v) { return LittleEndian32(uint32_t(v)) + LittleEndian32(uint32_t(v >> 32)); }
inline std::string BigEndian64(uint64_t v) { return BigEndian32(uint32_t(v >> 32)) + BigEndian32(uint32_t(v)); }

// Header ("ID3", version, revision 0, flags, synchsafe size of Body) followed by Body.
inline std::string Tag(int major, const std::string& body, uint8_t flags = 0, int padding = 0)
{
    const std::string padded = body + std::string(size_t(padding), '\0');
    return std::string("ID3") + char(major) + '\0' + char(flags) + Synchsafe(uint32_t(padded.size())) + padded;
}

inline std::string Frame2(const std::string& id, const std::string& content)
{
    const uint32_t n = uint32_t(content.size());
    return id + std::string{char(n >> 16), char(n >> 8), char(n)} + content;
}

inline std::string Frame3(const std::string& id, const std::string& content, uint16_t flags = 0)
{
    return id + BigEndian32(uint32_t(content.size())) + char(flags >> 8) + char(flags) + content;
}

inline std::string Frame4(const std::string& id, const std::string& content, uint16_t flags = 0)
{
    return id + Synchsafe(uint32_t(content.size())) + char(flags >> 8) + char(flags) + content;
}

// Latin-1 text frame content: encoding 0 and the text.
inline std::string Latin1Text(const std::string& text) { return std::string(1, '\0') + text; }

} // namespace sonimage::test::id3
