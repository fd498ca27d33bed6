#include "app/cli/QtApplication.h"

#include "settings/Fonts.h"

#include <QApplication>

namespace sonimage::app::cli {

QtApplication::QtApplication(TKind Kind)
{
    if (!QCoreApplication::instance()) {
        // A subcommand draws into pictures and never shows a window: the offscreen platform
        // needs no display, and a stale DISPLAY (an ssh session without X forwarding) cannot
        // stop a batch.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (Kind == Widgets)
            FApplication = std::make_unique<QApplication>(FArgc, FArgv);
        else
            FApplication = std::make_unique<QGuiApplication>(FArgc, FArgv);
    }
    workflow::InstallFontSubstitutions();
}

QtApplication::~QtApplication() = default;

} // namespace sonimage::app::cli
