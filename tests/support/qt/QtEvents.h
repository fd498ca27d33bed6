#pragma once
// Waiting in a test for what Qt's event loop brings (a job's end, a process's output).
#include <functional>

namespace sonimage::test {

// Runs the event loop until Done() is true or the time is up; returns Done().
bool RunEventsUntil(const std::function<bool()>& Done, int TimeoutMs = 60000);

} // namespace sonimage::test
