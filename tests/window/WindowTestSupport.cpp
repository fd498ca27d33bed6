/*
 * Helpers for tests that drive Qt windows. A timer polls for a visible modal widget and hands it
 * to a callback, WaitFor pumps events until a condition holds, and UrlRecorder collects opened
 * URLs while it lives. The timer fires only while events are processed, so the action is
 * registered before the call that blocks in a dialog.
 */
#include "WindowTestSupport.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <fstream>
#include <unistd.h>

namespace sonimage::test {

void OnNextModal(std::function<void(QWidget*)> Action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before Action runs, since Action may process events itself and a live timer
        // would then fire again.
        timer->stop();
        timer->deleteLater();
        Action(modal);
    });
    timer->start();
}

bool WaitFor(const std::function<bool()>& Done, int Ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < Ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return Done();
}

UrlRecorder::UrlRecorder()
{
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

UrlRecorder::~UrlRecorder()
{
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void UrlRecorder::Open(const QUrl& Url) { Opened << Url.toString(); }

int RunSelfWithLocale(const char* Locale, const char* Filter, std::string& Output)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    // readlink writes no terminator, hence the byte kept free above.
    self[n] = 0;
    setenv("SONIMAGE_TEST_LOCALE", Locale, 1);
    const ProcessResult r = RunProcess({self, std::string("--gtest_filter=") + Filter});
    unsetenv("SONIMAGE_TEST_LOCALE");
    Output = r.Output + r.Errors;
    return r.ExitCode;
}

} // namespace sonimage::test
