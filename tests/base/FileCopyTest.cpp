/*
 * Copies byte ranges between streams and compares the target with the same slice of the source,
 * for several mixes of memory and file streams. A copy starts at the target's current position and
 * leaves it after the last byte, so the cases write a few bytes first and check the position
 * afterwards. The sparse case also measures disk use, because holes read back as zeros and a
 * comparison of bytes cannot tell them from written data.
 */
#include "base/FileCopy.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonimage::base;
using sonimage::test::ReadFileBytes;
using sonimage::test::TempDir;
using sonimage::test::WriteFileBytes;

namespace {

// Space taken on disk, not the file's length: st_blocks counts units of 512 bytes whatever the
// file system's own block size. If stat fails, the zeroed struct gives 0 and the failure is
// recorded.
int64_t AllocatedBytes(const std::filesystem::path& File)
{
    struct stat st {};
    EXPECT_EQ(::stat(File.c_str(), &st), 0);
    return static_cast<int64_t>(st.st_blocks) * 512;
}

} // namespace

TEST(FileCopy, HolesOfASparseSourceStayHolesUpToTheEndOfTheRange)
{
    // hole | data | hole | data | hole, the range starting and ending inside a hole.
    constexpr int64_t kMiB = 1 << 20;
    TempDir dir;
    const auto source = dir / "sparse", target = dir / "copy";
    const std::string first(5000, 'a'), second(7000, 'b');
    {
        TFileStream s(source, fmCreate);
        // Setting the length first without writing makes the holes. Only 5000 bytes at 2 MiB and
        // 7000 bytes at 5 MiB are then filled.
        s.SetSize(8 * kMiB);
        s.SetPosition(2 * kMiB);
        s.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
        s.SetPosition(5 * kMiB);
        s.WriteBuffer(second.data(), static_cast<int64_t>(second.size()));
    }
    // 12000 bytes of data need far less than 1 MiB, so a larger figure means the holes were filled
    // in.
    if (AllocatedBytes(source) > kMiB)
        GTEST_SKIP() << "this file system keeps no holes";

    // Covers 1 MiB to 7 MiB, so the data lands in the target at 4 bytes past 1 MiB and 4 bytes
    // past 4 MiB.
    const int64_t from = kMiB, count = 6 * kMiB;
    {
        TFileStream s(source, fmOpenRead);
        TFileStream t(target, fmCreate);
        t.WriteBuffer("head", 4); // the copy lands off any page boundary
        CopyRange(s, from, t, count, true);
        // The closing hole has to count as well, although no data follows it.
        EXPECT_EQ(t.Position(), 4 + count);
    }
    std::string expected = "head";
    expected += ReadFileBytes(source).substr(from, count);
    EXPECT_EQ(ReadFileBytes(target), expected);
    EXPECT_LT(AllocatedBytes(target), kMiB);
}

TEST(FileCopy, CopiesARangeAndRefusesOneRunningPastTheSource)
{
    TempDir dir;
    std::string bytes(300000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1, which keeps 1.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    WriteFileBytes(dir / "source", bytes);

    struct Case {
        const char* What;
        bool SourceIsFile, TargetIsFile, KeepHoles;
    };
    for (const Case c : {Case{"memory to memory", false, false, false}, Case{"file to file", true, true, false},
                         Case{"file to memory", true, false, false}, Case{"keeping holes", true, true, true}}) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<TStream> source, target;
        if (c.SourceIsFile)
            source = std::make_unique<TFileStream>(dir / "source", fmOpenRead);
        else
            source = std::make_unique<TMemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        const auto targetFile = dir / (std::string("target ") + c.What);
        if (c.TargetIsFile)
            target = std::make_unique<TFileStream>(targetFile, fmCreate);
        else
            target = std::make_unique<TMemoryStream>();
        // One byte in front shows that the copy starts at the target's position and not at 0.
        target->WriteBuffer("x", 1);

        CopyRange(*source, 1000, *target, 250000, c.KeepHoles);
        CopyRange(*source, 5, *target, 0, c.KeepHoles); // nothing
        EXPECT_EQ(target->Position(), 1 + 250000);
        // 299000 + 1001 is 300001, one byte more than the source has.
        EXPECT_THROW(CopyRange(*source, 299000, *target, 1001, c.KeepHoles), EReadError);

        std::string copied;
        if (c.TargetIsFile) {
            target.reset();
            copied = ReadFileBytes(targetFile);
        } else {
            const auto& m = static_cast<TMemoryStream&>(*target).Bytes();
            copied.assign(m.begin(), m.end());
        }
        // Cut to the first 250001 bytes, since the refused copy may have written some of its range
        // before raising.
        EXPECT_EQ(copied.substr(0, 250001), std::string("x").append(bytes, 1000, 250000));
    }
}
