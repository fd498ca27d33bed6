/*
 * Reads the picture options into optional indexes and lays them over a setup. ParseComposeOptions
 * rejects unknown names, and ApplyComposeOptions writes only the values that were given, so the
 * rest of the setup stays as it was.
 */
#include "app/cli/ComposeOptions.h"

#include "app/cli/RunSettings.h"

#include <iterator>
#include <string_view>

namespace sonimage::app::cli {

namespace {

template <size_t N>
std::string Alternatives(const char* const (&Names)[N])
{
    // Joins the names for the error text: "a", "b" becomes "a|b".
    std::string text;
    for (const char* name : Names)
        text.append(text.empty() ? "" : "|").append(name);
    return text;
}

// The result is the name's position in the array, so the second name gives 1. Reordering a name
// table therefore changes the stored value. The match is exact, including case.
template <size_t N>
std::optional<int32_t> ParseName(const Arguments& Args, const char* Option, const char* const (&Names)[N])
{
    const auto text = Args.Value(Option);
    if (!text)
        return std::nullopt;
    for (size_t i = 0; i < N; ++i)
        if (*text == Names[i])
            return int32_t(i);
    throw UsageError("invalid --" + std::string(Option) + " '" + *text + "' (" + Alternatives(Names) + ")");
}

} // namespace

ComposeOptions ParseComposeOptions(const Arguments& Args)
{
    ComposeOptions options;
    if (const auto size = Args.Value("size"))
        options.Size = ParseVideoSize(*size);
    options.FitMode = ParseName(Args, "fit", workflow::kFitModeNames);
    options.TextColour = ParseName(Args, "text-colour", workflow::kTextColourNames);
    return options;
}

void ApplyComposeOptions(const ComposeOptions& Options, workflow::TSetup& Setup)
{
    if (Options.Size)
        Setup.Size = *Options.Size;
    if (Options.FitMode)
        Setup.FitMode = *Options.FitMode;
    if (Options.TextColour)
        Setup.TextColour = *Options.TextColour;
}

} // namespace sonimage::app::cli
