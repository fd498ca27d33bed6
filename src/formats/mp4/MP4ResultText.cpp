// The result codes of MP4 loads and saves in words, for messages to the user.
#include "formats/mp4/MP4TagLibrary.h"

namespace sonimage::formats {

// Turns a numeric load or save result into fixed English wording through a single switch. Each
// return is a string literal, so the caller never frees it and it stays valid for the whole run. A
// code without a case, such as 2, falls to the default, so the result is never null.
const char* MP4ResultText(int32_t Result)
{
    switch (Result) {
    case MP4TAGLIBRARY_SUCCESS: return "done";
    case MP4TAGLIBRARY_ERROR_NO_TAG_FOUND: return "no metadata items";
    case MP4TAGLIBRARY_ERROR_OPENING_FILE: return "the file could not be opened, or saving it failed";
    case MP4TAGLIBRARY_ERROR_READING_FILE: return "the file is damaged";
    case MP4TAGLIBRARY_ERROR_WRITING_FILE: return "writing the file failed";
    case MP4TAGLIBRARY_ERROR_NOT_SUPPORTED_FORMAT: return "not an MP4 file";
    case MP4TAGLIBRARY_ERROR_UPDATE_stco: return "a 32-bit chunk offset table (stco) disagrees with its size";
    case MP4TAGLIBRARY_ERROR_UPDATE_co64: return "a 64-bit chunk offset table (co64) disagrees with its size";
    case MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA: return "the media data cannot be moved safely";
    default: return "an unknown result";
    }
}

} // namespace sonimage::formats
