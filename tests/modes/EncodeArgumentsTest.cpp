// One encode run's arguments for any mode: each mode's own list, without the source's tags.
#include "ArgumentLists.h"
#include "modes/EncodeArguments.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;

// Our tag write gives every mode the same items, so none of the source's reach the MP4.
TEST(EncodeArguments, EveryModeLeavesTheSourcesTagsOut)
{
    const EncodeRunFiles run{"/m/picture", "/m/a.mp3", "/m/o.mp4", 3030, 3, true};
    for (const EncodingMode mode : {EncodingMode::Standard, EncodingMode::Fast, EncodingMode::Compatible}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto args = EncodeArguments(mode, run);
        EXPECT_EQ(OptionValue(args, "-map_metadata"), "-1");
        EXPECT_LT(OptionAt(args, "-map_metadata"), OptionAt(args, "-y")) << "an option of the output";
        EXPECT_EQ(args.back(), "/m/o.mp4");
    }
}

// Where the run stops is the job's: the standard mode's -t, the fast mode's last frame.
TEST(EncodeArguments, TheRunEndsWhereTheJobSays)
{
    const EncodeRunFiles run{"/m/picture", "/m/a.mp3", "/m/o.mp4", 3030, 3, false};
    EXPECT_EQ(OptionValue(EncodeArguments(EncodingMode::Standard, run), "-t"), "00:00:03.030");
    EXPECT_EQ(OptionValue(EncodeArguments(EncodingMode::Fast, run), "-bsf:v"),
              "setts=time_base=1/1000:ts=N*1000:duration=if(eq(N\\,3)\\,30\\,1000)");
}

} // namespace
} // namespace sonimage::workflow
