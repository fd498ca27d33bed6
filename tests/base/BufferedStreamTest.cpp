/*
 * Exercises a write-back buffer laid over another stream and looks at it from both sides: the
 * values the buffered stream returns, and the sizes of the writes that reach the stream beneath.
 * Each parameterised case gets its inner stream from the fixture, already filled and rewound, and
 * then wraps it. Where a buffered stream sits in an inner scope, its destruction writes out what
 * is still pending, so the inner stream is compared after that scope closes. The failure case
 * swaps in a stream that accepts no bytes.
 */
#include "base/BufferedStream.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

using namespace sonimage;
using base::soBeginning;
using base::soCurrent;
using base::soEnd;
using base::TBufferedStream;

namespace {

// Forwards to a real stream and records the size of every write that reaches it.
class RecordingStream : public base::TStream {
public:
    // Takes ownership, so the real stream lives as long as its recorder.
    explicit RecordingStream(std::unique_ptr<base::TStream> inner) : FInner(std::move(inner)) {}
    int32_t Read(void* b, int32_t n) override { return FInner->Read(b, n); }
    int32_t Write(const void* b, int32_t n) override
    {
        // Noted before forwarding, so the list holds the requested size even if the write comes up
        // short.
        Writes.push_back(n);
        return FInner->Write(b, n);
    }
    int64_t Seek(int64_t o, base::TSeekOrigin s) override { return FInner->Seek(o, s); }
    int64_t GetSize() override { return FInner->GetSize(); }
    void SetSize(int64_t n) override { FInner->SetSize(n); }
    std::vector<int32_t> Writes;

private:
    std::unique_ptr<base::TStream> FInner;
};

// Byte i is i * 7 + 3 modulo 256, so byte 100 is 703 - 512 = 191. Data read from an offset that is
// wrong by less than 256 therefore shows as a mismatch.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Every case runs over a memory stream and over a real file.
class BufferedStreamTest : public ::testing::TestWithParam<bool> {
protected:
    // The content goes into the bare stream before the recorder wraps it, so Writes starts empty
    // and holds only what a test causes.
    std::unique_ptr<RecordingStream> Make(const std::vector<uint8_t>& content)
    {
        std::unique_ptr<base::TStream> inner;
        if (GetParam()) {
            // The counter gives each file its own name, because a test may keep two of these
            // streams open at once.
            auto file = std::make_unique<base::TFileStream>(FDir / ("f" + std::to_string(FCount++)), base::fmCreate);
            inner = std::move(file);
        } else {
            inner = std::make_unique<base::TMemoryStream>();
        }
        if (!content.empty())
            inner->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
        // Filling leaves the position at the end, and a buffered stream starts from wherever its
        // inner stream stands.
        inner->SetPosition(0);
        return std::make_unique<RecordingStream>(std::move(inner));
    }
    // Leaves the stream at its end, so call it after the last step that depends on where the inner
    // stream stands.
    std::vector<uint8_t> Contents(base::TStream& s)
    {
        std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
        s.SetPosition(0);
        s.ReadBuffer(v.data(), static_cast<int64_t>(v.size()));
        return v;
    }
    test::TempDir FDir;
    int FCount = 0;
};

TEST_P(BufferedStreamTest, StartsWhereTheWrappedStreamStands)
{
    auto inner = Make(Pattern(300));
    inner->SetPosition(100);
    // Built after the inner stream is positioned, since the starting position is taken from it.
    // Being declared later, it is also destroyed first, while the stream it may still write to
    // exists.
    TBufferedStream b(*inner);
    EXPECT_EQ(b.Position(), 100);
    uint8_t x = 0;
    ASSERT_EQ(b.Read(&x, 1), 1);
    EXPECT_EQ(x, Pattern(300)[100]);
}

TEST_P(BufferedStreamTest, ReadsStopAtTheEnd)
{
    auto inner = Make(Pattern(20));
    TBufferedStream b(*inner);
    uint8_t buf[10];
    b.Seek(16, soBeginning);
    // From 16 of 20 bytes only four are left. A read at the very end then returns 0 and does not
    // raise.
    EXPECT_EQ(b.Read(buf, 10), 4);
    EXPECT_EQ(b.Read(buf, 10), 0);
}

TEST_P(BufferedStreamTest, LargeReadsSpanBlocks)
{
    const auto data = Pattern(5000);
    auto inner = Make(data);
    TBufferedStream b(*inner);
    std::vector<uint8_t> out(3333);
    // The range runs from 7 to 3340. With the 1024-byte blocks seen in the write case it crosses
    // three boundaries, at 1024, 2048 and 3072, and starts on none.
    b.Seek(7, soBeginning);
    ASSERT_EQ(b.Read(out.data(), 3333), 3333);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 7));
}

TEST_P(BufferedStreamTest, SeeksAreClampedIntoTheStream)
{
    auto inner = Make(Pattern(50));
    TBufferedStream b(*inner);
    struct Case { int64_t offset; base::TSeekOrigin origin; int64_t expected; };
    const Case cases[] = {
        {-5, soBeginning, 0}, {500, soBeginning, 50}, {0, soEnd, 50}, {-4, soEnd, 46},
        {10, soEnd, 50}, {-100, soEnd, 0},
    };
    // A target outside 0 to 50 stops at the nearer end: 10 past the end gives 50, not 60.
    for (const auto& c : cases)
        EXPECT_EQ(b.Seek(c.offset, c.origin), c.expected) << c.offset << "/" << c.origin;
    b.Seek(20, soBeginning);
    EXPECT_EQ(b.Seek(-3, soCurrent), 17);
}

TEST_P(BufferedStreamTest, WritesReachTheStreamInWholeBlocks)
{
    auto inner = Make({});
    const auto data = Pattern(3000);
    {
        TBufferedStream b(*inner);
        b.Write(data.data(), 3000);
        // Of 3000 bytes, two full blocks go straight through and 952 stay in the buffer. The
        // buffered size counts them, while the inner stream still ends at 2048.
        EXPECT_EQ(inner->Writes, (std::vector<int32_t>{1024, 1024}));
        EXPECT_EQ(b.Size(), 3000);
        EXPECT_EQ(inner->Size(), 2048);
    }
    // Destroying the buffered stream wrote the remaining 952 bytes.
    EXPECT_EQ(inner->Writes, (std::vector<int32_t>{1024, 1024, 952}));
    EXPECT_EQ(Contents(*inner), data);
}

TEST_P(BufferedStreamTest, EachKindOfFlushWritesThePendingBytes)
{
    // A read, an out-of-window seek and a size change all write out what is pending.
    for (int kind = 0; kind < 3; ++kind) {
        auto inner = Make(Pattern(5000));
        TBufferedStream b(*inner);
        const uint8_t four[4] = {0xA1, 0xA2, 0xA3, 0xA4};
        b.Seek(100, soBeginning);
        b.Write(four, 4);
        EXPECT_TRUE(inner->Writes.empty());
        uint8_t x;
        if (kind == 0)
            b.Read(&x, 1);
        else if (kind == 1)
            b.Seek(4000, soBeginning);
        else
            b.SetSize(4096);
        // One write of four bytes: just the changed bytes go out, not the block around them.
        ASSERT_EQ(inner->Writes, std::vector<int32_t>{4}) << kind;
        // The four bytes start at 100, so offset 102 holds the third.
        EXPECT_EQ(Contents(*inner)[102], 0xA3) << kind;
    }
}

TEST_P(BufferedStreamTest, WriteAfterReadLandsAtTheReadPosition)
{
    auto inner = Make(Pattern(5000));
    {
        TBufferedStream b(*inner);
        uint8_t buf[10];
        // The buffer may have read further ahead than these 10 bytes. The write must still land at
        // 10, not where the inner stream has got to.
        b.Read(buf, 10);
        const uint8_t four[4] = {1, 2, 3, 4};
        b.Write(four, 4);
        EXPECT_EQ(b.Position(), 14);
    }
    const auto c = Contents(*inner);
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 10, c.begin() + 14), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The neighbours on both sides, 9 and 14, must keep their old values.
    EXPECT_EQ(c[9], Pattern(5000)[9]);
    EXPECT_EQ(c[14], Pattern(5000)[14]);
    EXPECT_EQ(c.size(), 5000u);
}

TEST_P(BufferedStreamTest, SeekInsideTheWindowOverwritesPendingBytes)
{
    auto inner = Make({});
    {
        TBufferedStream b(*inner);
        const uint8_t a[4] = {1, 2, 3, 4}, z[4] = {9, 8, 7, 6};
        b.Write(a, 4);
        // Still inside the pending bytes, so no flush is needed. The next write covers offsets 2
        // to 5, replaces two pending bytes and extends the size from 4 to 6.
        EXPECT_EQ(b.Seek(2, soBeginning), 2);
        b.Write(z, 4);
        EXPECT_EQ(b.Size(), 6);
        EXPECT_TRUE(inner->Writes.empty());
    }
    EXPECT_EQ(Contents(*inner), (std::vector<uint8_t>{1, 2, 9, 8, 7, 6}));
}

TEST_P(BufferedStreamTest, ReadOnlyUseAndNoOpSetSizeWriteNothing)
{
    auto inner = Make(Pattern(2000));
    {
        TBufferedStream b(*inner);
        uint8_t buf[1500];
        b.Read(buf, 1500);
        b.Seek(3, soBeginning);
        b.Read(buf, 2);
    }
    EXPECT_TRUE(inner->Writes.empty());

    auto inner2 = Make({});
    TBufferedStream b(*inner2);
    const uint8_t a[4] = {1, 2, 3, 4};
    b.Write(a, 4);
    b.SetSize(4); // the size it already has: not even a flush
    EXPECT_TRUE(inner2->Writes.empty());
    // Shrinking cuts the pending data too and pulls the position back from 4 to the new end.
    b.SetSize(2);
    EXPECT_EQ(b.Position(), 2);
    EXPECT_EQ(Contents(*inner2), (std::vector<uint8_t>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(OverMemoryAndFile, BufferedStreamTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

// The wrapped stream refuses writes: the error reaches the caller that caused the flush.
class FullDiskStream : public base::TMemoryStream {
public:
    int32_t Write(const void*, int32_t) override { return 0; }
};

TEST(BufferedStreamFailure, AShortWriteRaisesFromTheFlushingCall)
{
    FullDiskStream full;
    TBufferedStream b(full);
    std::vector<uint8_t> data(1000, 1);
    b.Write(data.data(), 1000);
    // The first 1000 bytes fit in a 1024-byte block. These 100 would make 1100, so this call has
    // to flush and gets the error.
    EXPECT_THROW(b.Write(data.data(), 100), base::EWriteError);
    FullDiskStream full2;
    TBufferedStream c(full2);
    c.Write(data.data(), 10);
    // Ten bytes fit in the buffer, so the failure stays unnoticed until the explicit flush.
    EXPECT_THROW(c.Flush(), base::EWriteError);
}

} // namespace
