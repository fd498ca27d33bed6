/*
 * Checks how a range of items is divided among threads and how a worker's exception gets back to
 * the caller. Both the pool and the share runner must let all the other work finish before passing
 * the failure on, so the tests count completed work after catching the exception.
 */
#include "base/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace sonimage::base;

TEST(ThreadPool, SharesSplitTheRangeAndAFailureWaitsForEveryThread)
{
    struct Case {
        int items, shares, share, first, count;
    } cases[] = {{10, 3, 0, 0, 3}, {10, 3, 1, 3, 3}, {10, 3, 2, 6, 4}, {2, 4, 0, 0, 0}, {2, 4, 3, 0, 2}, {5, 1, 0, 0, 5}};
    // A share gets items / shares rounded down and the last one takes the rest: 10 over 3 gives 3,
    // 3 and 4, while 2 over 4 gives 0, 0, 0 and 2.
    for (const Case& c : cases) {
        int first, count;
        SplitShares(c.items, c.shares, c.share, first, count);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
    }

    struct Failing : TThread {
        void Execute() override { throw std::runtime_error("worker failed"); }
    };
    struct Counting : TThread {
        int* hits;
        explicit Counting(int* h) : hits(h) {}
        void Execute() override { ++*hits; }
    };
    // A plain int is enough: one thread writes it and it is read after Join.
    int hits = 0;
    TThreadPool pool;
    // Added first, so the failure is there while another thread still has to be joined.
    pool.Add(std::make_unique<Failing>());
    pool.Add(std::make_unique<Counting>(&hits));
    EXPECT_THROW(pool.Join(), std::runtime_error);
    EXPECT_EQ(hits, 1) << "every thread is joined before the failure is passed on";
}

TEST(ThreadPool, RunSharesCoversEveryItemOnceAndPassesOnAFailure)
{
    for (const int shares : {1, 2, 3, 7}) {
        SCOPED_TRACE(shares);
        // Atomic, so an item handed to two threads by mistake would be counted reliably as 2.
        std::vector<std::atomic<int>> seen(20);
        RunShares(20, shares, [&](int First, int Count) {
            for (int i = First; i < First + Count; ++i)
                ++seen[size_t(i)];
        });
        for (const auto& s : seen)
            EXPECT_EQ(s.load(), 1);

        // Whichever share fails, on the calling thread or another, the failure comes back
        // after every share has run.
        for (int failing = 0; failing < shares; ++failing) {
            std::atomic<int> done{0};
            EXPECT_THROW(RunShares(20, shares,
                                   [&](int First, int Count) {
                                       int share, count;
                                       SplitShares(20, shares, failing, share, count);
                                       // A share is known by its range alone. With 20 items and at
                                       // most 7 shares no range is empty, so exactly one matches.
                                       if (First == share && Count == count)
                                           throw std::runtime_error("share failed");
                                       ++done;
                                   }),
                         std::runtime_error);
            EXPECT_EQ(done.load(), shares - 1);
        }
    }
}
