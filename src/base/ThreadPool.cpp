/*
 * Runs a function over shares of an integer range, one thread per share except the last, which the
 * caller runs itself. RunShares cuts the range with SplitShares, and each other share becomes a
 * thread object owned by the pool. An exception thrown on a thread is kept in its object until
 * WaitFor, and Join lets all threads end before it rethrows one.
 */
#include "base/ThreadPool.h"

#include <utility>

namespace sonimage::base {

TThread::~TThread()
{
    if (FThread.joinable())
        FThread.join();
}

void TThread::Start()
{
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            FError = std::current_exception();
        }
    });
}

void TThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
}

TThreadPool::~TThreadPool()
{
    // Waiting here, while the objects are still whole, keeps a running Execute from using a
    // derived part already destroyed. Failures are dropped because a destructor must not throw.
    for (auto& t : FThreads) {
        try {
            t->WaitFor();
        } catch (...) {
        }
    }
}

void TThreadPool::Add(std::unique_ptr<TThread> Thread)
{
    FThreads.push_back(std::move(Thread));
    FThreads.back()->Start();
}

void TThreadPool::Join()
{
    std::exception_ptr first;
    for (auto& t : FThreads) {
        try {
            t->WaitFor();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    FThreads.clear();
    if (first)
        std::rethrow_exception(first);
}

void SplitShares(int Items, int Shares, int Share, int& First, int& Count)
{
    // 10 items in 4 shares give a step of 2: the last share starts at 6 and takes 4. Shares must
    // not be 0.
    const int step = Items / Shares;
    First = Share * step;
    Count = (Share == Shares - 1) ? Items - First : step;
}

namespace {

class TShareThread : public TThread {
public:
    TShareThread(std::function<void(int, int)> Fn, int First, int Count) : FFn(std::move(Fn)), FFirst(First), FCount(Count)
    {
    }

protected:
    void Execute() override { FFn(FFirst, FCount); }

private:
    std::function<void(int, int)> FFn;
    int FFirst, FCount;
};

} // namespace

void RunShares(int Items, int Shares, const std::function<void(int, int)>& Fn)
{
    if (Shares <= 1) {
        Fn(0, Items);
        return;
    }
    TThreadPool pool;
    for (int t = 0; t < Shares - 1; ++t) {
        int first, count;
        SplitShares(Items, Shares, t, first, count);
        pool.Add(std::make_unique<TShareThread>(Fn, first, count));
    }
    int first, count;
    SplitShares(Items, Shares, Shares - 1, first, count);
    std::exception_ptr failed;
    try {
        Fn(first, count);
    } catch (...) {
        failed = std::current_exception();
    }
    pool.Join();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace sonimage::base
