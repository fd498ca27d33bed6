#pragma once
// One function per subcommand; each returns the process exit code.
// Exit codes: 0 success, 1 the operation failed, 2 bad usage or an unreadable input.
#include "app/cli/Arguments.h"

#include <string>
#include <vector>

namespace sonimage::app::cli {

using CommandArgs = std::vector<std::string>;

int RunTagsCommand(const CommandArgs& Args);
// MP4 files: their metadata items, play time and track properties.
int RunMp4TagsReport(const std::string& FileName, bool Json);
int RunSetMp4TagsCommand(const CommandArgs& Args);
int RunResizeCommand(const CommandArgs& Args);
int RunTitleImageCommand(const CommandArgs& Args);
int RunEncodeCommand(const CommandArgs& Args);
int RunDemoCommand(const CommandArgs& Args);
int RunGalleryCommand(const CommandArgs& Args);

// The dispatcher used by main(): argv without the program name.
int RunCommandLine(const CommandArgs& Args);
void PrintUsage(FILE* Out);

} // namespace sonimage::app::cli
