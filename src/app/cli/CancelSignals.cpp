/*
 * Carries SIGINT and SIGTERM from a signal handler into the Qt event loop through a pipe. The
 * handler writes the signal number as one byte, the notifier wakes on the read end, and Read emits
 * Cancelled for each byte. The pipe and the saved handlers are globals, so only one CancelSignals
 * may exist at a time.
 */
#include "app/cli/CancelSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sonimage::app::cli {
namespace {

int gPipe[2] = {-1, -1};
struct sigaction gOldInt, gOldTerm;

// Only what is safe in a signal handler: one write to the pipe.
void OnSignal(int Signal)
{
    const unsigned char byte = static_cast<unsigned char>(Signal);
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CancelSignals::CancelSignals()
{
    // Without a pipe no handler is installed, and the null FNotifier tells the destructor there is
    // nothing to undo.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &CancelSignals::Read);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &gOldInt);
    sigaction(SIGTERM, &action, &gOldTerm);
}

CancelSignals::~CancelSignals()
{
    if (!FNotifier)
        return;
    // The old handlers return first, so OnSignal can't write to a closed descriptor.
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
    FNotifier.reset();
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void CancelSignals::Read()
{
    unsigned char byte = 0;
    // The pipe is non-blocking, so the loop ends once it is drained.
    while (read(gPipe[0], &byte, 1) == 1) {
        if (!FCaught)
            FCaught = byte;
        emit Cancelled(byte);
    }
}

} // namespace sonimage::app::cli
