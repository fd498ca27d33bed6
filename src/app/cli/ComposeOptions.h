#pragma once
// The options of every subcommand that composes a title picture: --size, --fit and
// --text-colour. Each overrides the saved setting for one run.
#include "app/cli/Arguments.h"
#include "settings/Settings.h"

#include <optional>
#include <string>

namespace sonimage::app::cli {

struct ComposeOptions {
    std::optional<int32_t> Size;       // index into VideoSizes
    std::optional<int32_t> FitMode;    // workflow::TFitMode
    std::optional<int32_t> TextColour; // workflow::TTextColour
};

inline constexpr const char* kComposeValueOptions[] = {"size", "fit", "text-colour"};

// Throws UsageError naming the accepted values.
ComposeOptions ParseComposeOptions(const Arguments& Args);
void ApplyComposeOptions(const ComposeOptions& Options, workflow::TSetup& Setup);


} // namespace sonimage::app::cli
