#pragma once
// The `sonimage` command hands the window and the subcommands that need Qt to the window's
// program beside it, so the text-only subcommands start without loading Qt.
#include "app/cli/Commands.h"

namespace sonimage::app::cli {

// Replaces this process with the window's program, which receives Args as its own. Returns
// only when that fails: a message, and exit code 1.
int StartGuiProgram(const CommandArgs& Args);
// The tags command with these arguments in the program that links TagLib.
int StartXiphTagsProgram(const CommandArgs& Args);

} // namespace sonimage::app::cli
