#pragma once
// What the command line shows of a running job: a progress bar on standard error, and the
// names its reports give outcomes and modes.
#include "jobs/EncodingJob.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace sonimage::app::cli {

// The job's progress on standard error: a bar redrawn in place on a terminal, a line every
// tenth otherwise (logs, pipes).
class ProgressDisplay {
public:
    explicit ProgressDisplay(std::string Name);
    ~ProgressDisplay() { Close(); }

    void State(int State);
    // The job empties its bar once the MP4 is finished; the terminal keeps showing how far
    // the encode got, so a finished file never reads 0% after 100%.
    void Progress(int Position);
    // The job sets the bar, then the time remaining: a plain line waits for the second.
    void Status(const QString& Text);
    void Close();

private:
    void Show(const char* Phase);
    void Draw();

    std::string FName;
    bool FTerminal;
    bool FDrawn = false;
    int FPosition = 0;
    int FLastTenth = 0;
    std::string FPhase, FStatus;
};

// Runs a job (the encoding or the album job) from Start until it reports its end, in a Qt event
// loop, with its progress on standard error. Searched receives where ffmpeg was looked for when
// it is missing.
template <class Result, class Job>
Result RunWithProgress(Job& TheJob, const std::string& Name, QStringList& Searched, const std::function<void()>& Start)
{
    ProgressDisplay display(Name);
    bool ended = false;
    Result result;
    QEventLoop loop;
    QObject context;
    QObject::connect(&TheJob, &Job::StateChanged, &context, [&](int state) { display.State(state); });
    QObject::connect(&TheJob, &Job::Progress, &context, [&](int position) { display.Progress(position); });
    QObject::connect(&TheJob, &Job::Status, &context, [&](const QString& text) { display.Status(text); });
    QObject::connect(&TheJob, &Job::FFmpegMissing, &context, [&](const QStringList& places) { Searched = places; });
    QObject::connect(&TheJob, &Job::Ended, &context, [&](const Result& r) {
        result = r;
        ended = true;
        loop.quit();
    });
    Start();
    if (!ended)
        loop.exec();
    display.Close();
    return result;
}

const char* OutcomeName(workflow::EncodingOutcome Outcome);

} // namespace sonimage::app::cli
