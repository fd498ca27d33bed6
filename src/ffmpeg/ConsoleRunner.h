#pragma once
// Runs one console program at a time with its standard output and error merged, and hands
// its output over line by line as a terminal shows it, then its end, once.
#include "base/Failure.h"
#include "ffmpeg/TerminalLineAssembler.h"

#include <QObject>
#include <QProcess>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sonimage::workflow {

struct ConsoleRunnerEnd {
    int ExitCode = 0;
    // The program did not exit by itself: killed (by Kill or from outside) or crashed.
    bool Crashed = false;
    // Kill was called for this run.
    bool Killed = false;
};

class ConsoleRunner : public QObject {
    Q_OBJECT
public:
    // Largest block read from the pipe at once; every block ends with a line delivery.
    static constexpr qint64 kBlockSize = 1024;

    explicit ConsoleRunner(QObject* Parent = nullptr);
    ~ConsoleRunner() override; // kills a running program and waits for it

    // One delivered line (TerminalLine says whether it is new or the last one grown).
    std::function<void(const TerminalLine& Line)> OnRead;
    // The program has ended and all its output was delivered. The runner is ready for the
    // next Run when this is called.
    std::function<void(const ConsoleRunnerEnd& End)> OnTerminate;

    // Starts Program (an absolute path) with Arguments, never through a shell; standard
    // input is empty. Returns why it could not start (no OnTerminate follows then), nothing
    // once it runs. Refuses while a program is watched.
    base::MaybeFailure Run(const std::filesystem::path& Program, const std::vector<std::string>& Arguments);
    // Kills the running program; its OnTerminate follows. False when none is watched.
    bool Kill();
    // True from a successful Run until its OnTerminate has been called.
    bool Watching() const { return FProcess != nullptr; }

private:
    void ReadBlocks();
    void Finished(int ExitCode, QProcess::ExitStatus Status);
    void DeliverLines(const std::vector<TerminalLine>& Lines);

    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<QProcess> FEnded; // the last run's process, already ended
    TerminalLineAssembler FAssembler;
    bool FKilled = false;
};

} // namespace sonimage::workflow
