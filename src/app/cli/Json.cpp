/*
 * Turns text into quoted JSON string literals. The UTF-16 overload converts to UTF-8 and hands
 * over to the other, which does all the escaping.
 */
#include "app/cli/Json.h"

#include "base/TextCodecs.h"

#include <cstdio>

namespace sonimage::app::cli {

std::string JsonString(std::u16string_view Text)
{
    return JsonString(base::EncodeUtf8(Text));
}

std::string JsonString(std::string_view Utf8)
{
    // Round-trip through UTF-16 so that broken UTF-8 never reaches the output.
    const std::string clean = base::EncodeUtf8(base::DecodeUtf8(Utf8));
    std::string out = "\"";
    // The byte must be unsigned: as a negative char, a UTF-8 byte above 0x7F would pass the test
    // for control characters below.
    for (unsigned char c : clean) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out += '"';
    return out;
}

} // namespace sonimage::app::cli
