#pragma once
// The settings of one command-line run: the saved ones with the run's options over them.
#include "workflow/Settings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sonimage::app::cli {

// The saved settings with --size and --font over them; they are never saved back. A font
// that is not installed is named on standard error (its stand-in draws the texts).
workflow::TSetup RunSettings(const char* Command, std::optional<int32_t> Size, const std::optional<std::string>& Font);

// The --size option: an index into VideoSizes; anything else is a usage error naming them.
int32_t ParseVideoSize(const std::string& Text);

} // namespace sonimage::app::cli
