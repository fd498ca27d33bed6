#pragma once
// The settings of one command-line run: the saved ones with the run's options over them.
#include "app/cli/Arguments.h"
#include "jobs/EncodingJob.h"
#include "settings/Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonimage::app::cli {

// The saved settings with --size and --font over them; they are never saved back. A font
// that is not installed is named on standard error (its stand-in draws the texts).
workflow::TSetup RunSettings(const char* Command, std::optional<int32_t> Size, const std::optional<std::string>& Font);

// The --size option: an index into VideoSizes; anything else is a usage error naming them.
int32_t ParseVideoSize(const std::string& Text);

// --mode standard|fast|compatible, or --fast where the command takes it; nullopt: neither
// (the saved EncodeMode decides). A bad value or both together is a UsageError.
std::optional<workflow::EncodingMode> ParseModeOption(const Arguments& Args);

// Every audio argument has an audio type's extension and the picture a picture's; otherwise a
// UsageError naming the extensions taken.
void RequireMediaKinds(const std::vector<std::string>& AudioFiles, const std::optional<std::string>& Image);

} // namespace sonimage::app::cli
