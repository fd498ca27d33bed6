/*
 * Turns an errno value into a lower-case phrase that can follow a colon in a message, with fixed
 * wording for common file errors and strerror for the rest.
 */
#include "base/SystemError.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace sonimage::base {

std::string SystemErrorText(int Errno)
{
    switch (Errno) {
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file would grow past the largest size allowed";
    case EIO: return "the device reported an input/output error";
    case EROFS: return "the file system is read-only";
    case EACCES:
    case EPERM: return "permission denied";
    case EBUSY: return "the file is in use by another process";
    default: break;
    }
    std::string text = std::strerror(Errno);
    // "No such file" becomes "no such file"; the unsigned char cast is needed because tolower is
    // undefined for negative values.
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace sonimage::base
