#include "ffmpeg/ConsoleRunner.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace sonimage::workflow {

ConsoleRunner::ConsoleRunner(QObject* Parent) : QObject(Parent) {}

ConsoleRunner::~ConsoleRunner()
{
    if (FProcess) {
        FProcess->disconnect(this);
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

base::MaybeFailure ConsoleRunner::Run(const std::filesystem::path& Program, const std::vector<std::string>& Arguments)
{
    if (FProcess)
        return base::Failure{base::FailureKind::Program, "a program is already running"};
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Nothing to read: ffmpeg would otherwise take keys from our terminal.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(QFile::decodeName(QByteArray::fromStdString(Program.string())));
    QStringList arguments;
    for (const std::string& argument : Arguments)
        arguments << QString::fromStdString(argument);
    process->setArguments(arguments);
#ifdef Q_OS_UNIX
    process->setChildProcessModifier([] {
        // A process group of its own, so a Ctrl+C at the terminal reaches only us and the
        // job decides how the program ends.
        setpgid(0, 0);
#ifdef Q_OS_LINUX
        // And it does not outlive us if we are killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    });
#endif
    connect(process.get(), &QProcess::readyReadStandardOutput, this, &ConsoleRunner::ReadBlocks);
    connect(process.get(), &QProcess::finished, this, &ConsoleRunner::Finished);
    FAssembler = TerminalLineAssembler();
    FKilled = false;
    FProcess = std::move(process);
    FProcess->start();
    if (!FProcess->waitForStarted(30000)) {
        const std::string reason = FProcess->errorString().toStdString();
        FProcess->disconnect(this);
        FProcess->kill();
        FProcess->waitForFinished(1000);
        FProcess.reset();
        return base::Failure{base::FailureKind::Program, reason.empty() ? "cannot start the program" : reason};
    }
    return std::nullopt;
}

bool ConsoleRunner::Kill()
{
    if (!FProcess)
        return false;
    FKilled = true;
    FProcess->kill();
    return true;
}

void ConsoleRunner::DeliverLines(const std::vector<TerminalLine>& Lines)
{
    if (!OnRead)
        return;
    for (const TerminalLine& line : Lines)
        OnRead(line);
}

void ConsoleRunner::ReadBlocks()
{
    char block[kBlockSize];
    while (FProcess && FProcess->bytesAvailable() > 0) {
        const qint64 count = FProcess->read(block, kBlockSize);
        if (count <= 0)
            break;
        DeliverLines(FAssembler.FeedBlock(std::string_view(block, static_cast<size_t>(count))));
    }
}

void ConsoleRunner::Finished(int ExitCode, QProcess::ExitStatus Status)
{
    if (!FProcess)
        return;
    ReadBlocks(); // whatever arrived after the last notification
    DeliverLines(FAssembler.Finish());
    ConsoleRunnerEnd end;
    end.Crashed = Status == QProcess::CrashExit;
    end.ExitCode = end.Crashed ? -1 : ExitCode;
    end.Killed = FKilled;
    // Ready for the next run before the handler runs. The process object is still inside its
    // own signal, so it is kept until the next run ends.
    FProcess->disconnect(this);
    FEnded = std::move(FProcess);
    if (OnTerminate)
        OnTerminate(end);
}

} // namespace sonimage::workflow
