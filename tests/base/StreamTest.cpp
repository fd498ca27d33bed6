/*
 * Covers reading, writing, seeking and resizing on memory and file streams, then the open modes
 * that decide who may hold a file at the same time. The sharing cases depend on scope: a stream
 * keeps its claim on the file until its block ends. The last case forks, to show that a claim also
 * holds against another process.
 */
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace sonimage::base;
using sonimage::test::TempDir;

TEST(MemoryStream, ReadWriteSeekAndSize)
{
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.Size(), 5);
    m.Seek(8, soBeginning); // writing past the end fills the gap with zeros
    m.WriteBuffer("!", 1);
    // The length is given on both sides because a plain C string would end at the first zero of
    // the gap.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 9), std::string("hello\0\0\0!", 9));
    char buf[4];
    m.Seek(-2, soEnd);
    // Read returns what is left, here 2 of 4. ReadBuffer, further down, raises when it cannot
    // deliver the full count.
    EXPECT_EQ(m.Read(buf, 4), 2);
    EXPECT_EQ(m.Seek(-100, soCurrent), 0);
    m.SetSize(3);
    EXPECT_EQ(m.Size(), 3);
    m.Seek(0, soEnd);
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
}

TEST(MemoryStream, CopyFromCopiesACountOrEverything)
{
    TMemoryStream src(std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    TMemoryStream dst;
    src.SetPosition(2);
    EXPECT_EQ(dst.CopyFrom(src, 3), 3);
    EXPECT_EQ(dst.Bytes(), (std::vector<uint8_t>{3, 4, 5}));
    TMemoryStream all;
    // A count of 0 means the whole source from its start: src stands at 5 here, yet all six bytes
    // arrive.
    EXPECT_EQ(all.CopyFrom(src, 0), 6);
    EXPECT_EQ(all.Bytes(), src.Bytes());
    src.SetPosition(4);
    TMemoryStream tooMuch;
    // Only two bytes remain after position 4, so a count of three raises.
    EXPECT_THROW(tooMuch.CopyFrom(src, 3), EReadError);
}

TEST(FileStream, CreateWriteReopenAndResize)
{
    TempDir dir;
    const auto name = dir / "a.bin";
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("abcdef", 6);
        f.Sync();
    }
    TFileStream f(name, fmOpenReadWrite | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 6);
    f.SetSize(3);
    // Resizing moves the position to the new end, here from 0 to 3, hence the rewind before
    // reading.
    EXPECT_EQ(f.Position(), 3);
    char buf[8] = {};
    f.SetPosition(0);
    // The buffer starts zeroed, so the three bytes read are already terminated for the string
    // below.
    EXPECT_EQ(f.Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf), "abc");
}

TEST(FileStream, MissingFilesAndFoldersRaiseClearErrors)
{
    TempDir dir;
    // Caught by hand because the message is checked too: it must name the file.
    try {
        TFileStream f(dir / "missing.mp3", fmOpenRead | fmShareDenyWrite);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.mp3"), std::string::npos);
    }
    // The folder exists and POSIX open accepts one for reading, so the stream itself has to refuse
    // it.
    EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir / "no" / "such" / "x", fmCreate), EFCreateError);
}

TEST(FileStream, ShareModesKeepWritersAwayFromReaders)
{
    TempDir dir;
    const auto name = dir / "shared.bin";
    { TFileStream f(name, fmCreate); f.WriteBuffer("data", 4); }

    {
        // Two readers that deny writers coexist; a writer is refused while they hold the file.
        TFileStream r1(name, fmOpenRead | fmShareDenyWrite);
        TFileStream r2(name, fmOpenRead | fmShareDenyWrite);
        // The newcomer denies nothing. It is refused because of what the two readers already hold.
        EXPECT_THROW(TFileStream(name, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
        // A refused create must not truncate the file under the readers.
        EXPECT_THROW(TFileStream(name, fmCreate), EStreamError);
        EXPECT_EQ(r1.Size(), 4);
    }
    {
        // A writer that denies writers refuses a second writer but lets plain readers in.
        TFileStream w(name, fmOpenReadWrite | fmShareDenyWrite);
        EXPECT_THROW(TFileStream(name, fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
        EXPECT_NO_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone));
        // The conflict comes from the other side here: this reader denies writers while one is
        // open.
        EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyWrite), EFOpenError);
    }
    {
        TFileStream x(name, fmOpenReadWrite | fmShareExclusive);
        EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
    }
    // The earlier streams are gone, and their claims with them, so even an exclusive open
    // succeeds.
    EXPECT_NO_THROW(TFileStream(name, fmOpenReadWrite | fmShareExclusive));
}

TEST(FileStream, LocksHoldAcrossProcesses)
{
    TempDir dir;
    const auto name = dir / "locked.bin";
    { TFileStream f(name, fmCreate); }
    TFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            TFileStream w(name, fmOpenReadWrite | fmShareDenyWrite);
            // _exit ends the child without running the destructors and exit handlers it copied
            // from the parent. Code 0 means the writer got in, 7 that it was refused.
            _exit(0);
        } catch (...) {
            _exit(7);
        }
    }
    int status = 0;
    // The reader is still open while the child runs, which is what the child must collide with.
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}
