#pragma once
// Where the picture-writing subcommands (resize, title-image) put their result.
#include "imaging/QVBitmap.h"

#include <filesystem>
#include <optional>
#include <string>

namespace sonimage::app::cli {

// Why OUT cannot be written at all (its folder is missing, or OUT is a folder), said before
// any work is done; nothing when it can be tried.
std::optional<std::string> OutputFolderProblem(const std::filesystem::path& Out);

// Saves Picture in the format OUT's last extension names, under a temporary name beside OUT
// that keeps that extension, renamed over OUT only when complete: a failure leaves neither a
// partial picture nor a damaged earlier OUT. Throws std::runtime_error with a sentence that
// names OUT.
void SavePictureAtomically(imaging::TQVBitmap& Picture, const std::filesystem::path& Out);

} // namespace sonimage::app::cli
