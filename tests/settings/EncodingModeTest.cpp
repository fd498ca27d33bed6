/*
 * Checks that the table of encoding modes and the lookups between mode and word agree in both
 * directions, and that the lookup takes exact words.
 */
#include "settings/EncodingMode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

using namespace sonimage::workflow;

namespace {

// --mode reads the words back that --json writes, and the window's rows are the saved numbers.
TEST(EncodingModeTable, EveryModeRoundTripsThroughItsWord)
{
    std::set<std::string> words;
    for (int32_t row = 0; row < kEncodingModeCount; ++row) {
        const EncodingModeName& name = kEncodingModeNames[row];
        SCOPED_TRACE(name.Word);
        EXPECT_EQ(static_cast<int32_t>(name.Mode), row);
        const auto mode = EncodingModeFromWord(name.Word);
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(*mode, name.Mode);
        EXPECT_STREQ(EncodingModeWord(*mode), name.Word);
        words.insert(name.Word);
    }
    // A set drops duplicates, so two rows sharing a word would leave fewer than three entries.
    EXPECT_EQ(words, (std::set<std::string>{"standard", "fast", "compatible"}));
    EXPECT_EQ(EncodingModeWordList(), "standard, fast or compatible");
}

TEST(EncodingModeTable, OtherWordsAreRefused)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps a literal's full length: "fast\0" arrives as five characters, where a
    // plain char pointer would end at the zero and read as "fast".
    for (const std::string_view word : {"normal"sv, "Standard"sv, "FAST"sv, ""sv, " fast"sv, "fast "sv, "compat"sv,
                                        "compatible2"sv, "fast\0"sv, "0"sv})
        EXPECT_FALSE(EncodingModeFromWord(word).has_value()) << '"' << word << '"';
}

} // namespace
