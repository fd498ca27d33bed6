#pragma once
// Where the running executable lies: its settings file and ffmpeg are looked for beside it.
#include <filesystem>

namespace sonimage::base {

// The absolute path of the running executable, symbolic links resolved; empty when the
// system cannot tell.
std::filesystem::path ExecutableFilePath();

} // namespace sonimage::base
