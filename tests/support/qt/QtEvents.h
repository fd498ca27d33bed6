#pragma once
// Helpers for the tests of the console runner and the encoding job.
#include <QCoreApplication>

#include <filesystem>
#include <functional>
#include <string>

namespace sonimage::test {

// One Qt application for the whole test process (offscreen, no display needed).
void EnsureQtApplication();
// Runs the event loop until Done() is true or the time is up; returns Done().
bool RunEventsUntil(const std::function<bool()>& Done, int TimeoutMs = 60000);
// Writes an executable shell script.
void WriteScript(const std::filesystem::path& File, const std::string& Body);

} // namespace sonimage::test
