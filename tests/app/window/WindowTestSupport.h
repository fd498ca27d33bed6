#pragma once
// Helpers for driving the real window: answering modal dialogs, recording opened addresses,
// waiting for the event loop.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

namespace sonimage::test {

// Runs Action on the next modal dialog that opens (polling the event loop), once.
void OnNextModal(std::function<void(QWidget*)> Action);
// Answers an open or save dialog as a user would: picks the type (an index into its name
// filters, or -1 to keep it), goes to File's folder, types its name and accepts.
void AnswerFileDialog(QWidget* Dialog, const QString& File, int Type = -1);
// Processes events until Done returns true or Ms milliseconds pass; returns Done().
bool WaitFor(const std::function<bool()>& Done, int Ms = 5000);

// Records the addresses the program asks the desktop to open, instead of opening them.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    QStringList Opened;
public slots:
    void Open(const QUrl& Url);
};

// Runs this test executable again with SONIMAGE_TEST_LOCALE=Locale and a gtest filter;
// returns its exit code and output.
int RunSelfWithLocale(const char* Locale, const char* Filter, std::string& Output);

} // namespace sonimage::test
