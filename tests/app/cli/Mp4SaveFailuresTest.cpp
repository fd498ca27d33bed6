// set-mp4-tags failures reach the user in words, and the file stays as it was: files that
// are no MP4, and a disk that fills up during the save.
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sonimage::app {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

TEST(Mp4SaveFailures, FilesThatAreNoMp4AreRefusedUntouched)
{
    TempDir dir;
    const fs::path jpeg = dir / "photo.mp4";
    ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v",
                          "1", "-f", "image2", "-c:v", "mjpeg", jpeg.string()})
                  .ExitCode,
              0);
    struct Case {
        const char* what;
        fs::path file;
        std::string bytes;
        const char* words;
    } cases[] = {
        {"a JPEG", jpeg, ReadFileBytes(jpeg), "not an MP4 file"},
        {"an empty file", dir / "empty.mp4", "", "the file is empty, not an MP4 file"},
        {"a moov that claims more than the file holds", dir / "cut.mp4", IsomFtyp() + U32(4000) + "moov" + U32(8) + "mvhd",
         "the file is damaged"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(c.file, c.bytes);
        const auto r = RunSonimage({"set-mp4-tags", c.file.string(), "--title", "Song"});
        EXPECT_EQ(r.ExitCode, 1) << c.what;
        EXPECT_NE(r.Errors.find(c.words), std::string::npos) << c.what << ": " << r.Errors;
        EXPECT_EQ(r.Errors.find("result"), std::string::npos) << c.what << ": " << r.Errors;
        EXPECT_EQ(ReadFileBytes(c.file), c.bytes) << c.what;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// A real full disk: a small tmpfs in a mount namespace of the test's own, so neither root nor
// the machine's disks are needed. Skipped where the system allows no user namespaces.
TEST(Mp4SaveFailures, AFullDiskIsReportedAndTheMp4IsUnchanged)
{
    TempDir dir;
    const fs::path front = dir / "front.mp4", end = dir / "end.mp4", disk = dir / "disk";
    fs::create_directories(disk);
    MakeMp4(front, {.MoovAtFront = true, .Seconds = 4});
    MakeMp4(end, {.MoovAtFront = false, .Seconds = 4});
    const std::string comment(60000, 'c');
    // Moov in front: the new file beside the old one does not fit. Moov at the end: the undo
    // journal fits in the 16 KiB left, the grown moov does not.
    const std::string script = R"(
        set -u
        mount -t tmpfs -o size=$(( $(stat -c %s "$2") + 65536 )) none "$1" || exit 77
        for source in "$2" "$3"; do
            cp "$source" "$1/v.mp4"
            if [ "$source" = "$3" ]; then
                cat /dev/zero > "$1/filler" 2>/dev/null
                truncate -s -16K "$1/filler"
            fi
            "$4" set-mp4-tags "$1/v.mp4" --comment "$5"
            echo "exit $?"
            cmp -s "$source" "$1/v.mp4" && echo unchanged
            rm -f "$1/filler"
            ls -A "$1"
            rm -f "$1/v.mp4"
        done
    )";
    const auto r = RunProcess({"unshare", "-r", "-m", "sh", "-c", script, "sh", disk.string(), front.string(), end.string(),
                               SonimageExe().string(), comment});
    if (r.ExitCode == 77 || r.Errors.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << r.Errors;
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(r.Output, "exit 1\nunchanged\nv.mp4\nexit 1\nunchanged\nv.mp4\n") << r.Errors;
    const std::string words = "no space left on the device: the MP4 is unchanged";
    const size_t first = r.Errors.find(words);
    ASSERT_NE(first, std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find(words, first + 1), std::string::npos) << r.Errors;
}

} // namespace
} // namespace sonimage::app
