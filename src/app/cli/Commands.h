#pragma once
// One function per subcommand; each returns the process exit code.
// Exit codes: 0 success, 1 the operation failed, 2 bad usage or an unreadable input.
#include "app/cli/Arguments.h"

#include <map>
#include <string>
#include <vector>

namespace sonimage::app::cli {

using CommandArgs = std::vector<std::string>;
using TCommandFunction = int (*)(const CommandArgs& Args);
using TCommandTable = std::map<std::string, TCommandFunction>;

// Text only: these run in the `sonimage` command itself, without Qt.
int RunTagsCommand(const CommandArgs& Args);
// MP4 files: their metadata items, play time and track properties.
int RunMp4TagsReport(const std::string& FileName, bool Json);
int RunSetMp4TagsCommand(const CommandArgs& Args);
int RunResizeCommand(const CommandArgs& Args);
const TCommandTable& TextCommands();

// These need Qt and run in the window's program.
int RunTitleImageCommand(const CommandArgs& Args);
int RunEncodeCommand(const CommandArgs& Args);
int RunAlbumCommand(const CommandArgs& Args);
int RunDemoCommand(const CommandArgs& Args);
int RunGalleryCommand(const CommandArgs& Args);

// The dispatcher both programs run on argv without the program name. Commands are the
// subcommands this program runs itself; Window opens the window (Args empty, or files to
// take as dropped), Elsewhere runs a known subcommand this program does not hold. Help,
// the version and bad usage are answered here.
int RunCommandLine(const CommandArgs& Args, const TCommandTable& Commands, TCommandFunction Window,
                   TCommandFunction Elsewhere);

} // namespace sonimage::app::cli
