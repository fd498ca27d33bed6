/*
 * Carries the desktop program through one call: application object, settings, window, event loop,
 * settings again. The application object comes first because pixmaps and widgets need it, and it
 * outlives the window. Exceptions thrown while an event is handled are shown by the application
 * subclass, so the loop keeps running. A failed save after the loop becomes the exit code.
 */
#include "app/window/WindowApplication.h"

#include "app/window/ImageControl.h"
#include "app/window/MainWindow.h"
#include "app/window/ShellHelpers.h"
#include "imaging/QVBitmap.h"
#include "settings/Fonts.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace sonimage::app::window {

namespace {

// Errors that escape an event handler reach a message box; the program goes on.
class TSonimageApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* Receiver, QEvent* Event) override
    {
        try {
            // Catches only what derives from std::exception, and then reports the event as not
            // handled. An application that existed before RunMainWindow keeps its own notify, so
            // this handler is not in play there.
            return QApplication::notify(Receiver, Event);
        } catch (const std::exception& e) {
            TFrmMain::ShowError(activeWindow(), QString::fromUtf8(e.what()));
        }
        return false;
    }
};

// Quits right after the window's first paint (SONIMAGE_EXIT_AFTER_FIRST_PAINT=1): the
// start-up benchmark measures the time to a painted window.
class TFirstPaintExit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint && !FDone) {
            FDone = true;
            // The filter sees the paint event before the window does. The zero timer puts the quit
            // off until the loop runs again, after this paint is done; FDone keeps later paints
            // from arming another.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool FDone = false;
};

QIcon ApplicationIcon()
{
    imaging::TQVBitmap logo;
    if (!logo.PNGLoadFromResource(u"LOGO"))
        return {};
    return QIcon(QPixmap::fromImage(BitmapToImage(logo)));
}

} // namespace

int RunMainWindow(const std::vector<std::string>& Files, const std::function<void(TFrmMain&)>& OnShown)
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static.
    static int argc = 1;
    static char name[] = "sonimage";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (!QCoreApplication::instance()) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Without a display Qt would abort; say what to do instead.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            std::fputs("sonimage: there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                       "not set).\nThe subcommands work without one; see sonimage --help.\n",
                       stderr);
            // Leaves before the settings are loaded, so nothing is saved on this path either.
            return 2;
        }
#endif
        application = std::make_unique<TSonimageApplication>(argc, argv);
    }
    QGuiApplication::setApplicationDisplayName(QStringLiteral("SONIMAGE"));
    QGuiApplication::setDesktopFileName(QStringLiteral("sonimage"));
    QApplication::setWindowIcon(ApplicationIcon());
    workflow::InstallFontSubstitutions();

    workflow::LoadSetup(workflow::Setup);
    {
        // The block destroys the window before the settings are saved and while the application
        // object still exists, since widgets must not outlive it.
        TFrmMain window;
        TFirstPaintExit firstPaint;
        if (qEnvironmentVariable("SONIMAGE_EXIT_AFTER_FIRST_PAINT") == u"1")
            window.installEventFilter(&firstPaint);
        window.show();
        std::vector<std::u16string> dropped;
        // Relative paths are resolved against the current folder, and the order of the command
        // line is kept.
        for (const std::string& file : Files)
            dropped.push_back(U(QFileInfo(QString::fromLocal8Bit(file.c_str())).absoluteFilePath()));
        if (!dropped.empty())
            window.DropFiles(dropped);
        // Queued until the event loop runs, hence after DropFiles has returned. Holding OnShown by
        // reference works because exec ends within this call.
        if (OnShown)
            QTimer::singleShot(0, &window, [&window, &OnShown] { OnShown(window); });
        QApplication::exec();
    }
    try {
        workflow::SaveSetup(workflow::Setup);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("The settings could not be saved: ") + QString::fromUtf8(e.what());
        std::fprintf(stderr, "sonimage: %s\n", message.toLocal8Bit().constData());
        // The window is already destroyed here, so the message has no owner.
        TFrmMain::ShowError(nullptr, message);
        return 1;
    }
    return 0;
}

} // namespace sonimage::app::window
