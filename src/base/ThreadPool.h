#pragma once
// Worker threads for work that splits into shares of a range of items (rows of a picture):
// each share on a thread of its own, a failure passed on once every thread has finished.
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace sonimage::base {

// A thread created suspended; Start runs Execute on it, WaitFor joins it.
class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    void Start();
    // Joins; rethrows what Execute threw.
    void WaitFor();

protected:
    virtual void Execute() = 0;

private:
    std::thread FThread;
    std::exception_ptr FError;
};

// Started threads, joined and freed in the order added.
class TThreadPool {
public:
    TThreadPool() = default;
    ~TThreadPool();
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;
    void Add(std::unique_ptr<TThread> Thread);
    // Waits for every thread, frees them, then rethrows the first failure.
    void Join();

private:
    std::vector<std::unique_ptr<TThread>> FThreads;
};

// First item and item count of share Share of Shares over Items; the last share takes the
// rest.
void SplitShares(int Items, int Shares, int Share, int& First, int& Count);

// Runs Fn(first, count) once for each of Shares shares of [0, Items), the calling thread
// taking the last share itself. Returns when all are done; then rethrows the first failure
// of the other threads, else the calling thread's.
void RunShares(int Items, int Shares, const std::function<void(int, int)>& Fn);

} // namespace sonimage::base
