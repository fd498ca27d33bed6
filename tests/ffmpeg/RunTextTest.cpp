// The texts of an ffmpeg run: its argument list as the log shows it, and what a failed run said.
#include "ffmpeg/RunText.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

// Entries with blanks or quotes are put in double quotes, so the log shows where each one
// ends; every other entry stands as it is.
TEST(RunText, ArgumentTextQuotesEntriesWithBlanksOrQuotes)
{
    const struct {
        std::vector<std::string> arguments;
        const char* text;
    } cases[] = {
        {{"-i", "/m/a b.mp3", "-y", "/m/o.mp4"}, "-i \"/m/a b.mp3\" -y /m/o.mp4"},
        {{"-i", "/m/-a\".mp3"}, "-i \"/m/-a\".mp3\""},
        {{"it's"}, "\"it's\""},
        {{"-metadata", ""}, "-metadata \"\""},
        {{"setts=ts=N*1000:duration=if(eq(N\\,5)\\,42\\,1000)", "aformat=channel_layouts=mono|stereo"},
         "setts=ts=N*1000:duration=if(eq(N\\,5)\\,42\\,1000) aformat=channel_layouts=mono|stereo"},
        {{"/m/\xE6\x97\xA5\xE6\x9C\xAC.mp3"}, "/m/\xE6\x97\xA5\xE6\x9C\xAC.mp3"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArgumentText(c.arguments).toStdString(), c.text);
}

TEST(RunText, FailureLinesNameTheCauseAndTheLastLine)
{
    EXPECT_EQ(FailureLines("cause", "Conversion failed!"), "cause (Conversion failed!)");
    EXPECT_EQ(FailureLines("", "Conversion failed!"), "Conversion failed!");
    EXPECT_EQ(FailureLines("same", "same"), "same");
}

} // namespace
} // namespace sonimage::workflow
