#pragma once
// Where "encode" and "album" put their MP4, settled before anything is encoded: a folder given
// as --out takes the default name inside it, and a place that cannot be written is said at
// once rather than after the encode.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sonimage::app::cli {

// Out names a folder: DefaultMp4's file name inside it. Out empty: DefaultMp4. Else Out.
std::filesystem::path VideoOutputPath(const std::filesystem::path& Out, const std::filesystem::path& DefaultMp4);

// Why Mp4 cannot be written (its folder is missing or refuses new files, a folder has its
// name, or it is one of the Inputs, which the MP4 would replace); nothing when it can.
std::optional<std::string> VideoOutputProblem(const std::filesystem::path& Mp4,
                                              const std::vector<std::filesystem::path>& Inputs);

} // namespace sonimage::app::cli
