#include "support/qt/QtEvents.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

namespace sonimage::test {

void EnsureQtApplication()
{
    if (QCoreApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_workflow";
    static char* argv[] = {name, nullptr};
    // Kept for the whole process: tests run one after the other in it.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

bool RunEventsUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    if (Done())
        return true;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (Done() || timer.elapsed() >= TimeoutMs)
            loop.quit();
    });
    tick.start(10);
    loop.exec();
    return Done();
}

void WriteScript(const std::filesystem::path& File, const std::string& Body)
{
    WriteFileBytes(File, "#!/bin/sh\n" + Body);
    std::filesystem::permissions(File, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

} // namespace sonimage::test
