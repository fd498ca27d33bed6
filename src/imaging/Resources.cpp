/*
 * Finds an embedded picture by a linear walk over the build's table, ignoring case; the first
 * match wins, and the returned pointer refers into that table.
 */
#include "imaging/Resources.h"

#include <cctype>

namespace sonimage::imaging {

const TEmbeddedResource* FindResource(std::string_view Name)
{
    size_t count = 0;
    const TEmbeddedResource* table = EmbeddedResources(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string_view candidate(table[i].Name);
        if (candidate.size() != Name.size())
            continue;
        bool same = true;
        // toupper is undefined for negative values, hence the unsigned char casts.
        for (size_t c = 0; c < Name.size() && same; ++c)
            same = std::toupper(static_cast<unsigned char>(Name[c])) ==
                   std::toupper(static_cast<unsigned char>(candidate[c]));
        if (same)
            return &table[i];
    }
    return nullptr;
}

} // namespace sonimage::imaging
