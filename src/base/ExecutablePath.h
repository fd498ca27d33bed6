#pragma once
// Where the running executable lies: its settings file and ffmpeg are looked for beside it.
#include <filesystem>

namespace sonimage::base {

// The absolute path of the running executable, symbolic links resolved; empty when the
// system cannot tell.
std::filesystem::path ExecutableFilePath();

// The command users type, `sonimage`, whichever of the two programs runs: the window's
// program (`sonimage-gui`) lies beside it and acts for it, so the settings file and ffmpeg
// are looked for beside the command. Empty when the system cannot tell.
std::filesystem::path CommandFilePath();
// The window's program beside the command.
std::filesystem::path GuiProgramFilePath();
// The program beside the command that reads FLAC, Ogg Vorbis and Opus tags through TagLib,
// which the command itself does not load.
std::filesystem::path XiphTagsProgramFilePath();

} // namespace sonimage::base
