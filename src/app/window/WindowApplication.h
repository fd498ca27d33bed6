#pragma once
// The program as a desktop application: the settings loaded before the window and saved after
// it, the main window with its dialogs, and the event loop.
#include <functional>
#include <string>
#include <vector>

namespace sonimage::app::window {

class TFrmMain;

// Runs the window until it is closed; Files (paths as given on the command line) are taken as
// if dropped on the preview. OnShown runs once the window is on the screen (tests and
// benchmarks drive it from there). Returns the exit code: 0, or 1 when the settings could not
// be saved; 2 when there is no display to show it on. Uses the Qt application that exists,
// or makes one.
int RunMainWindow(const std::vector<std::string>& Files, const std::function<void(TFrmMain&)>& OnShown = {});

} // namespace sonimage::app::window
