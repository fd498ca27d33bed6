#pragma once
// The files a job writes beside its target: every one created exclusively, so nothing of the
// user's is overwritten on the way, and removed by the job when it ends.
#include "base/Failure.h"

#include <filesystem>
#include <string>

namespace sonimage::base {

// The path with its extension (from the last dot of the last component) replaced by
// NewExtension, or NewExtension appended when there is none.
std::filesystem::path ReplaceExtension(const std::filesystem::path& FileName, const std::string& NewExtension);

// Creates the file only if no file of that name exists.
MaybeFailure CreateExclusive(const std::filesystem::path& FileName);
void RemoveIfPresent(const std::filesystem::path& FileName);
// Writes Text as the file's whole content.
MaybeFailure WriteTextFile(const std::filesystem::path& FileName, const std::string& Text);

// Wanted, or Wanted with "-2", "-3"... before its extension when that name is taken, created
// exclusively.
Expected<std::filesystem::path> CreateNumberedFile(const std::filesystem::path& Wanted);
// "<stem>.partial-XXXXXX.mp4" beside Target, created exclusively.
Expected<std::filesystem::path> CreatePartialMp4(const std::filesystem::path& Target);

} // namespace sonimage::base
