// The console runner on real processes: argument lists, merged output in bounded blocks,
// one termination after all output, kill, and programs that cannot start.
#include "base/TextCodecs.h"
#include "ffmpeg/ConsoleRunner.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;

// Gathers what a runner reports so that a test can check it afterwards. Attach stores the
// recorder's own address in the runner's handlers, so a recorder must stay where it is once
// attached.
struct Recorder {
    std::vector<TerminalLine> lines;
    std::vector<ConsoleRunnerEnd> ends;
    // The number of lines held when the latest end arrived. If it still equals lines.size() later,
    // no output followed the end.
    size_t linesAtEnd = 0;

    void Attach(ConsoleRunner& runner)
    {
        runner.OnRead = [this](const TerminalLine& line) { lines.push_back(line); };
        runner.OnTerminate = [this](const ConsoleRunnerEnd& end) {
            ends.push_back(end);
            linesAtEnd = lines.size();
        };
    }
    // The lines as finally shown.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            // A delivery that continues a line carries its whole text so far and replaces the last
            // entry: "ab" then "abcd" gives the single entry "abcd". The empty check keeps back()
            // off an empty vector.
            if (line.StartsOnNewLine || out.empty())
                out.push_back(base::EncodeUtf8(line.Text));
            else
                out.back() = base::EncodeUtf8(line.Text);
        }
        return out;
    }
};

TEST(ConsoleRunner, ArgumentsReachTheProgramUnchangedAndOutputIsMerged)
{
    ConsoleRunner runner;
    Recorder rec;
    rec.Attach(runner);
    // The shell takes "sh" as $0 and the rest as "$@", and printf repeats its format for each of
    // them, one per line. With no input, read fails and the echo behind && is skipped; exit 3
    // gives a code that cannot be mistaken for a default.
    const std::vector<std::string> args = {
        "-c", "printf '%s\\n' \"$@\"; echo to-stderr >&2; read x && echo stdin-had-data; exit 3", "sh",
        "two words", "\"quoted\"", "-leading", "; rm -rf x", "$HOME", "\xE6\x97\xA5\xE6\x9C\xAC"};
    ASSERT_FALSE(runner.Run("/bin/sh", args));
    EXPECT_TRUE(runner.Watching());
    ASSERT_TRUE(RunEventsUntil([&] { return !rec.ends.empty(); }));
    // The closing empty entry is the line begun by the last line feed.
    EXPECT_EQ(rec.Shown(), (std::vector<std::string>{"two words", "\"quoted\"", "-leading", "; rm -rf x", "$HOME",
                                                      "\xE6\x97\xA5\xE6\x9C\xAC", "to-stderr", ""}));
    ASSERT_EQ(rec.ends.size(), 1u);
    EXPECT_EQ(rec.ends[0].ExitCode, 3);
    EXPECT_FALSE(rec.ends[0].Crashed);
    EXPECT_FALSE(rec.ends[0].Killed);
    EXPECT_EQ(rec.linesAtEnd, rec.lines.size()) << "no output after the end";
    EXPECT_FALSE(runner.Watching());
    EXPECT_FALSE(runner.Kill()) << "nothing to kill after the end";
    // The condition never holds, so events are handled until the limit runs out, which gives a
    // second end the chance to show up.
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(rec.ends.size(), 1u) << "the end is reported once";
}

// Each delivery holds the whole line so far, and x takes one byte and one UTF-16 unit, so the
// growth from one delivery to the next is the number of bytes read.
TEST(ConsoleRunner, ReadsInBlocksOfAtMost1024Bytes)
{
    ConsoleRunner runner;
    Recorder rec;
    rec.Attach(runner);
    // One long line without an end, written in pieces.
    ASSERT_FALSE(runner.Run("/bin/sh", {"-c", "for i in 1 2 3 4 5; do head -c 1000 /dev/zero | tr '\\0' x; done"}));
    ASSERT_TRUE(RunEventsUntil([&] { return !rec.ends.empty(); }));
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.back().Text, std::u16string(5000, u'x'));
    EXPECT_TRUE(rec.lines.front().StartsOnNewLine);
    size_t before = 0;
    for (size_t i = 0; i < rec.lines.size(); ++i) {
        const size_t now = rec.lines[i].Text.size();
        EXPECT_GE(now, before);
        EXPECT_LE(now - before, 1024u) << "delivery " << i;
        EXPECT_EQ(rec.lines[i].StartsOnNewLine, i == 0);
        before = now;
    }
}

TEST(ConsoleRunner, KillEndsTheProgramAndTheNextRunCanStartFromTheEndHandler)
{
    ConsoleRunner runner;
    Recorder rec;
    rec.Attach(runner);
    bool secondStarted = false;
    // Replaces the recorder's end handler. Run is called from inside it, so the runner must
    // already count the first program as finished when it reports the end.
    runner.OnTerminate = [&](const ConsoleRunnerEnd& end) {
        rec.ends.push_back(end);
        if (rec.ends.size() == 1)
            secondStarted = !runner.Run("/bin/sh", {"-c", "echo second"});
    };
    ASSERT_FALSE(runner.Run("/bin/sh", {"-c", "echo started; exec sleep 30"}));
    EXPECT_TRUE(runner.Run("/bin/sh", {"-c", "true"})) << "one program at a time";
    // Waiting for the first output makes sure the program is running before it is killed.
    ASSERT_TRUE(RunEventsUntil([&] { return !rec.lines.empty(); }));
    EXPECT_TRUE(runner.Kill());
    ASSERT_TRUE(RunEventsUntil([&] { return rec.ends.size() == 2; }, 10000));
    EXPECT_TRUE(secondStarted);
    EXPECT_TRUE(rec.ends[0].Killed);
    EXPECT_TRUE(rec.ends[0].Crashed);
    EXPECT_FALSE(rec.ends[1].Killed);
    EXPECT_EQ(rec.ends[1].ExitCode, 0);
    EXPECT_EQ(rec.Shown().front(), "started");
    // The last entry is the empty line after "second", hence the one before it.
    EXPECT_EQ(rec.Shown()[rec.Shown().size() - 2], "second");
}

TEST(ConsoleRunner, TheProgramHasItsOwnProcessGroupAndNoInput)
{
    ConsoleRunner runner;
    Recorder rec;
    rec.Attach(runner);
    // Field 5 of /proc/PID/stat is the process group. cat returns only when its input ends, so
    // "end" appears only if standard input is not left open.
    ASSERT_FALSE(runner.Run("/bin/sh", {"-c", "cut -d' ' -f5 /proc/$$/stat; cat; echo end"}));
    ASSERT_TRUE(RunEventsUntil([&] { return !rec.ends.empty(); }, 10000));
    const auto shown = rec.Shown();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NE(shown[0], std::to_string(getpgrp()));
    EXPECT_EQ(shown[1], "end") << "standard input is empty";
}

TEST(ConsoleRunner, AProgramThatCannotStartIsRefusedWithoutAnEnd)
{
    TempDir dir;
    WriteFileBytes(dir / "not-executable", "#!/bin/sh\necho hi\n");
    ConsoleRunner runner;
    Recorder rec;
    rec.Attach(runner);
    // A path that does not exist, a file without execute permission and a folder: each must make
    // Run return a failure with a message and leave the runner idle, so the same runner serves all
    // three.
    for (const auto& program : {dir / "missing", dir / "not-executable", dir.path()}) {
        const auto failure = runner.Run(program, {});
        ASSERT_TRUE(failure) << program;
        EXPECT_FALSE(failure->Message.empty()) << program;
        EXPECT_FALSE(runner.Watching());
    }
    RunEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(rec.ends.empty());
    EXPECT_TRUE(rec.lines.empty());
}

} // namespace
} // namespace sonimage::workflow
