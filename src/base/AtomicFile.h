#pragma once
// Replacing a small file whole: the new contents go to a temporary file in the same folder,
// which is made durable and renamed over the old one, so a crash, a full disk or a failed
// write leaves either the old file or the new one, never a mixture.
#include <filesystem>
#include <string_view>

namespace sonimage::base {

// Raises EWriteError (base/Stream.h) with the reason when the file cannot be written; the
// old file is then untouched and no temporary file is left. An existing file that its owner
// made read-only is refused, as a write in place would be. A symbolic link is followed: the
// file it points to is replaced.
void WriteFileAtomically(const std::filesystem::path& FileName, std::string_view Bytes);

} // namespace sonimage::base
