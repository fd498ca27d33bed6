/*
 * Helps window tests past what would block them or leave the process: modal dialogs, opened links
 * and a rerun in another locale. A timer answers a modal from inside its own event loop, so the
 * handler must be set before the call that opens the dialog. Links are recorded only while a
 * recorder lives.
 */
#include "WindowTestSupport.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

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
        // Stopped first, since an action that runs the event loop would otherwise be fired again
        // by the next tick.
        timer->stop();
        timer->deleteLater();
        Action(modal);
    });
    timer->start();
}

void AnswerFileDialog(QWidget* Dialog, const QString& File, int Type)
{
    auto* files = qobject_cast<QFileDialog*>(Dialog);
    auto* name = files ? files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) {
        ADD_FAILURE() << "not a file dialog with a name field";
        static_cast<QDialog*>(Dialog)->reject();
        return;
    }
    // A negative type keeps the current filter; otherwise it is a zero-based index into the
    // filters.
    if (Type >= 0)
        files->selectNameFilter(files->nameFilters().at(Type));
    const QFileInfo info(File);
    files->setDirectory(info.absolutePath());
    // selectFile() leaves a focused name field alone, so type into it.
    name->setText(info.fileName());
    // done() is protected in QFileDialog but public in QDialog, hence the cast.
    static_cast<QDialog*>(files)->done(QDialog::Accepted);
}

bool WaitFor(const std::function<bool()>& Done, int Ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < Ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met by the last events still counts after the time is up.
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
    // readlink() adds no terminator, so a byte is held back: n is at most 4095 and self[n] stays
    // in bounds.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = 0;
    setenv("SONIMAGE_TEST_LOCALE", Locale, 1);
    const ProcessResult r = RunProcess({self, std::string("--gtest_filter=") + Filter});
    unsetenv("SONIMAGE_TEST_LOCALE");
    Output = r.Output + r.Errors;
    return r.ExitCode;
}

} // namespace sonimage::test
