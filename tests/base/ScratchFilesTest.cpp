/*
 * Pins three cases of swapping an extension: several dots, a dot in a folder name only, and a name
 * that is all extension.
 */
#include "base/ScratchFiles.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using sonimage::base::ReplaceExtension;

namespace {

TEST(ScratchFiles, ReplaceExtensionTakesTheLastDotOfTheFileNameOnly)
{
    EXPECT_EQ(ReplaceExtension("/m/a.b.mp3", ".mp4"), fs::path("/m/a.b.mp4"));
    EXPECT_EQ(ReplaceExtension("/m.d/a", ".mp4"), fs::path("/m.d/a.mp4"));
    EXPECT_EQ(ReplaceExtension("/m/.mp3", ".mp4"), fs::path("/m/.mp4"));
}

} // namespace
