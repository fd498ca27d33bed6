#pragma once
// Ctrl+C and SIGTERM turned into a Qt notification, so a running job can be cancelled cleanly
// from the event loop instead of the process dying with ffmpeg's files half written.
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace sonimage::app::cli {

class CancelSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the destructor puts the previous ones back.
    CancelSignals();
    ~CancelSignals() override;
    // The first signal caught, or 0.
    int Caught() const { return FCaught; }

signals:
    void Cancelled(int Signal);

private:
    void Read();
    std::unique_ptr<QSocketNotifier> FNotifier;
    int FCaught = 0;
};

} // namespace sonimage::app::cli
