#pragma once
// The executable's named pictures, embedded at build time from resources/.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sonimage::imaging {

struct TEmbeddedResource {
    const char* Name; // the picture's file name without extension, upper case
    const uint8_t* Data;
    size_t Size;
};

// The table the build generates; Count receives its length.
const TEmbeddedResource* EmbeddedResources(size_t& Count);

// Looks a resource up by name in any case ("toolopen" finds TOOLOPEN); nullptr when absent.
const TEmbeddedResource* FindResource(std::string_view Name);

} // namespace sonimage::imaging
