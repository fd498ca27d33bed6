#pragma once
// Text decoders and encoders between byte strings and UTF-16.
#include <cstdint>
#include <string>
#include <string_view>

namespace sonimage::base {

using Bytes = std::string_view;

std::u16string DecodeLatin1(Bytes Data);
// Invalid sequences become U+FFFD, one per offending byte.
std::u16string DecodeUtf8(Bytes Data);
std::u16string DecodeUtf16LE(Bytes Data);
std::u16string DecodeUtf16BE(Bytes Data);
// Decodes with the given Windows code page (1252, 932, 936, 949, 950, or any iconv knows
// as "CP<n>"). Undecodable bytes become U+FFFD.
std::u16string DecodeCodePage(Bytes Data, int CodePage);
// The system's ANSI code page (see AnsiCodePage).
std::u16string DecodeAnsi(Bytes Data);

std::string EncodeUtf8(std::u16string_view Text);
std::string EncodeLatin1(std::u16string_view Text); // characters above U+00FF become '?'
std::string EncodeUtf16LE(std::u16string_view Text);
std::string EncodeUtf16BE(std::u16string_view Text);
std::string EncodeCodePage(std::u16string_view Text, int CodePage); // unmappable: '?'
std::string EncodeAnsi(std::u16string_view Text);

// The code page Windows would pick for the user's locale: SONIMAGE_ANSI_CODEPAGE when set,
// else from LC_ALL / LC_CTYPE / LANG (ja → 932, zh_CN/zh_SG → 936, zh_TW/zh_HK → 950,
// ko → 949, otherwise 1252). Read once per process.
int AnsiCodePage();
// For tests: forget the cached value so the environment is read again.
void ResetAnsiCodePage();

// Removes leading and trailing characters up to U+0020 (spaces, line breaks, controls),
// the trimming every tag text gets.
std::u16string TrimControls(std::u16string_view Text);

// Convenience for ASCII literals and identifiers.
std::u16string FromAscii(std::string_view Ascii);

} // namespace sonimage::base
