/*
 * Shows a job's progress on standard error and names its outcome. State, Progress and Status store
 * what the job reports; on a terminal each change redraws one line, otherwise phases and tenths
 * are printed as separate lines. Close wipes the drawn line so that later output starts clean.
 */
#include "app/cli/JobReport.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace sonimage::app::cli {
using namespace sonimage::workflow;

ProgressDisplay::ProgressDisplay(std::string Name) : FName(std::move(Name)), FTerminal(isatty(STDERR_FILENO) == 1)
{
    // Keeps the end of a long name: three dots and the last 29 bytes make 32.
    if (FName.size() > 32)
        FName = "..." + FName.substr(FName.size() - 29);
}

void ProgressDisplay::State(int State)
{
    if (State == jsProbing)
        Show("reading the audio");
    else if (State == jsEncoding)
        Show("encoding");
    else if (State == jsCancelling)
        Show("cancelling");
}

void ProgressDisplay::Progress(int Position)
{
    // Positions count in thousandths and never go back.
    FPosition = std::max(FPosition, Position);
    if (FTerminal)
        Draw();
}

void ProgressDisplay::Status(const QString& Text)
{
    FStatus = Text.toStdString();
    if (FTerminal) {
        Draw();
    } else if (FPosition / 100 > FLastTenth) {
        // At most one line per tenth: position 370 gives tenth 3 and prints 37%, then 390 stays
        // silent and 400 prints again.
        FLastTenth = FPosition / 100;
        std::fprintf(stderr, "%s: %d%% %s\n", FName.c_str(), FPosition / 10, FStatus.c_str());
    }
}

void ProgressDisplay::Close()
{
    if (FTerminal && FDrawn)
        std::fputs("\r\033[K", stderr);
    FDrawn = false;
}

void ProgressDisplay::Show(const char* Phase)
{
    FPhase = Phase;
    if (FTerminal)
        Draw();
    else
        std::fprintf(stderr, "%s: %s\n", FName.c_str(), Phase);
}

void ProgressDisplay::Draw()
{
    constexpr int kWidth = 30;
    // Rounds down: position 455 fills 455 * 30 / 1000 = 13 of the 30 cells.
    const int filled = std::clamp(FPosition, 0, 1000) * kWidth / 1000;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r\033[K%s [%s] %3d%% %s", FName.c_str(), bar.c_str(), FPosition / 10,
                 FStatus.empty() ? FPhase.c_str() : FStatus.c_str());
    std::fflush(stderr);
    FDrawn = true;
}

const char* OutcomeName(EncodingOutcome Outcome)
{
    switch (Outcome) {
    case EncodingOutcome::Finished: return "finished";
    case EncodingOutcome::Terminated: return "cancelled";
    case EncodingOutcome::FFmpegMissing: return "ffmpeg-missing";
    default: return "failed";
    }
}

} // namespace sonimage::app::cli
