#include "settings/EncodingMode.h"

namespace sonimage::workflow {

namespace {

constexpr bool InValueOrder()
{
    for (int32_t i = 0; i < kEncodingModeCount; ++i)
        if (static_cast<int32_t>(kEncodingModeNames[i].Mode) != i)
            return false;
    return true;
}
// A row of the table is a saved number and a row of the window's list.
static_assert(InValueOrder());

} // namespace

const char* EncodingModeWord(EncodingMode Mode)
{
    const auto index = static_cast<int32_t>(Mode);
    // Only a number cast from outside the enum misses the table; it reads as standard, as a bad saved number does.
    return kEncodingModeNames[index >= 0 && index < kEncodingModeCount ? index : 0].Word;
}

std::optional<EncodingMode> EncodingModeFromWord(std::string_view Word)
{
    for (const EncodingModeName& name : kEncodingModeNames)
        if (Word == name.Word)
            return name.Mode;
    return std::nullopt;
}

std::string EncodingModeWordList()
{
    std::string list;
    for (int32_t i = 0; i < kEncodingModeCount; ++i)
        list.append(i == 0 ? "" : i + 1 == kEncodingModeCount ? " or " : ", ").append(kEncodingModeNames[i].Word);
    return list;
}

} // namespace sonimage::workflow
