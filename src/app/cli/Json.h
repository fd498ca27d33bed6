#pragma once
// JSON text for the command line's machine-readable output (UTF-8, escaped).
#include <string>
#include <string_view>

namespace sonimage::app::cli {

// A JSON string literal, quotes included, from UTF-8 (invalid bytes become U+FFFD).
std::string JsonString(std::string_view Utf8);
std::string JsonString(std::u16string_view Text);

} // namespace sonimage::app::cli
