#pragma once
// The Qt application of a subcommand: fonts, text drawing and processes without a display.
#include <memory>

class QGuiApplication;

namespace sonimage::app::cli {

// Creates a QGuiApplication on Qt's offscreen platform unless QT_QPA_PLATFORM chooses
// another, and installs the font substitutions of the title texts. Construct one at the
// start of a subcommand that needs fonts, painting or an event loop; when an application
// already exists (tests), it is used as it is.
class QtApplication {
public:
    // Widgets: a QApplication, for subcommands that render widgets (the gallery).
    enum TKind { Gui, Widgets };
    explicit QtApplication(TKind Kind = Gui);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

private:
    int FArgc = 1;
    char FName[9] = "sonimage";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApplication;
};

} // namespace sonimage::app::cli
