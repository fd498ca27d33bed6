// ffmpeg's output as the job reads it: the terminal line assembly, the two report parsers
// and the time texts, on byte tables and on real captures.
#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegOutput.h"
#include "ffmpeg/TerminalLineAssembler.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonimage::workflow {
namespace {

namespace fs = std::filesystem;
using base::DecodeUtf8;

// The part of a TerminalLine that most tables here compare. The equality operator lets whole
// vectors be compared, and the stream operator below makes a mismatch readable.
struct Delivery {
    std::u16string Text;
    bool StartsOnNewLine;
    bool operator==(const Delivery&) const = default;
};

// Prints new "abc" for a line that starts afresh and same "abc" for one that replaces the line
// before.
std::ostream& operator<<(std::ostream& out, const Delivery& d)
{
    return out << (d.StartsOnNewLine ? "new " : "same ") << '"' << base::EncodeUtf8(d.Text) << '"';
}

// Passes one block on and keeps only text and line start. The assembler holds its state between
// calls, so consecutive calls act like consecutive reads.
std::vector<Delivery> Feed(TerminalLineAssembler& assembler, std::string_view block)
{
    std::vector<Delivery> out;
    for (auto& line : assembler.FeedBlock(block))
        out.push_back({line.Text, line.StartsOnNewLine});
    return out;
}

// The assembler works like a screen line with a cursor. In "ab\b\bX\b\b\bY" the cursor returns to
// 0, X overwrites a, the extra backspaces stop at 0 and Y overwrites X, leaving "Yb". A tab writes
// eight spaces whatever the column, so "\tz\rab" leaves "ab", six spaces and "z".
TEST(TerminalLineAssembler, DeliversLinesAsATerminalShowsThem)
{
    struct Case {
        const char* what;
        // Strings with their own length, so a block can contain a NUL when its size is given.
        std::vector<std::string> blocks;
        // All deliveries of all blocks in order. A block that ends on a line feed also delivers
        // the empty line that follows, which is why many rows close with an empty text.
        std::vector<Delivery> expected;
    } cases[] = {
        {"a line end delivers; a block ending after it delivers an empty line",
         {"abc\n"}, {{u"abc", true}, {u"", true}}},
        {"CR LF is one line end", {"abc\r\ndef\r\n"}, {{u"abc", true}, {u"def", true}, {u"", true}}},
        {"CR and LF in two blocks", {"abc\r", "\nx"}, {{u"abc", true}, {u"abc", false}, {u"x", true}}},
        {"the unfinished line is delivered at each block end and again when finished",
         {"ab", "cd", "e\n"}, {{u"ab", true}, {u"abcd", false}, {u"abcde", false}, {u"", true}}},
        {"CR overwrites from the start and the line keeps its length", {"hello world\rHEY"},
         {{u"HEYlo world", true}}},
        {"of two reports in one block only the last is delivered",
         {"frame=1 time=00:00:01.00    \rframe=2 time=00:00:02.00    \r"},
         {{u"frame=2 time=00:00:02.00    ", true}}},
        {"backspace moves back, never before the start", {"ab\b\bX\b\b\bY\n"}, {{u"Yb", true}, {u"", true}}},
        {"a tab writes eight spaces", {"a\tb\n"}, {{u"a        b", true}, {u"", true}}},
        {"NUL and BEL become spaces", {std::string("a\0b\ac\n", 6)}, {{u"a b c", true}, {u"", true}}},
        {"text written after a CR over a tab", {"\tz\rab"}, {{u"ab      z", true}}},
        {"a character split across blocks is joined",
         {"\xE6\x97", "\xA5\xE6\x9C\xAC\n"}, {{u"", true}, {u"\u65E5\u672C", false}, {u"", true}}},
        {"a character beyond the BMP", {"\xF0\x9F\x8E\xB5\n"}, {{u"\U0001F3B5", true}, {u"", true}}},
        {"invalid bytes become U+FFFD, one each",
         {"a\xFF" "b\xC3(\xE0\x80\n"}, {{u"a\uFFFDb\uFFFD(\uFFFD\uFFFD", true}, {u"", true}}},
        {"a broken sequence before a line end", {"x\xE6\x97\ny"}, {{u"x\uFFFD\uFFFD", true}, {u"y", true}}},
        {"surrogates and overlong forms are invalid",
         {"\xED\xA0\x80\xC0\xAF\n"}, {{u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", true}, {u"", true}}},
    };
    for (const auto& c : cases) {
        // A fresh assembler for each case, since an unfinished line or character would otherwise
        // run into the next one.
        TerminalLineAssembler assembler;
        std::vector<Delivery> got;
        for (const auto& block : c.blocks) {
            const auto lines = Feed(assembler, block);
            got.insert(got.end(), lines.begin(), lines.end());
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// The two bytes of the cut character are held back, so the block delivers only "x". Finish turns
// each of them into U+FFFD on the same line; a second Finish has nothing left to give, and the
// next block begins a new line.
TEST(TerminalLineAssembler, FinishReplacesAnUnfinishedCharacterAndStartsAfresh)
{
    TerminalLineAssembler assembler;
    EXPECT_EQ(Feed(assembler, "x\xE6\x97"), (std::vector<Delivery>{{u"x", true}}));
    const auto end = assembler.Finish();
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].Text, u"x\uFFFD\uFFFD");
    EXPECT_FALSE(end[0].StartsOnNewLine);
    EXPECT_TRUE(assembler.Finish().empty());
    EXPECT_EQ(Feed(assembler, "new"), (std::vector<Delivery>{{u"new", true}}));
}

// Only a line that has ended may be parsed as a report line: one written in two pieces is
// delivered cut first.
TEST(TerminalLineAssembler, MarksALineCompleteOnlyOnceItHasEnded)
{
    // A delivery reduced to its text and whether the line has ended.
    struct Piece {
        std::u16string Text;
        bool Complete;
        bool operator==(const Piece&) const = default;
    };
    const struct {
        const char* what;
        std::vector<std::string> blocks;
        // What the blocks deliver, and what Finish adds. Finish repeats an unfinished line as
        // complete, as with "abc", but adds nothing when the output stopped right after a line
        // feed, although the empty line was already delivered as incomplete.
        std::vector<Piece> fed, finished;
    } cases[] = {
        {"a line in two writes", {"Input #0, m", "p3, from 'a.mp3':\n"},
         {{u"Input #0, m", false}, {u"Input #0, mp3, from 'a.mp3':", true}, {u"", false}}, {}},
        {"the last line without a line feed ends with the output", {"abc"}, {{u"abc", false}}, {{u"abc", true}}},
        {"a progress report overwritten by CR", {"frame=1 time=00:00:01.00\r"},
         {{u"frame=1 time=00:00:01.00", false}}, {{u"frame=1 time=00:00:01.00", true}}},
        {"CR LF split across writes", {"abc\r", "\n"}, {{u"abc", false}, {u"abc", true}, {u"", false}}, {}},
    };
    for (const auto& c : cases) {
        TerminalLineAssembler assembler;
        std::vector<Piece> fed, finished;
        for (const auto& block : c.blocks)
            for (const auto& line : assembler.FeedBlock(block))
                fed.push_back({line.Text, line.Complete});
        for (const auto& line : assembler.Finish())
            finished.push_back({line.Text, line.Complete});
        // Piece has no stream operator, so the comparison is made inside EXPECT_TRUE and the case
        // text tells which row failed.
        EXPECT_TRUE(fed == c.fed) << c.what;
        EXPECT_TRUE(finished == c.finished) << c.what;
    }
}

// The captures lie beside this file.
fs::path Fixture(const std::string& name)
{
    // The path comes from the one the compiler was given, so the source tree must be in place when
    // the tests run.
    return fs::path(__FILE__).parent_path() / "fixtures/ffmpeg-output" / name;
}

// The lines as finally shown: a delivery that does not start a new line replaces the last.
std::vector<std::u16string> Shown(const std::string& bytes, size_t blockSize, std::vector<int64_t>* progress = nullptr)
{
    // Joins deliveries as the job would see them. When progress is given, it also receives the
    // time of each delivered report, including those a later delivery replaces.
    TerminalLineAssembler assembler;
    std::vector<std::u16string> shown;
    auto take = [&](const std::vector<TerminalLine>& lines) {
        for (const auto& line : lines) {
            if (line.StartsOnNewLine || shown.empty())
                shown.push_back(line.Text);
            else
                shown.back() = line.Text;
            if (progress) {
                // The parser gives -1 for a line that is no report, while 0 is a valid time and is
                // kept.
                if (const int64_t t = ParseProgressTime(line.Text); t >= 0)
                    progress->push_back(t);
            }
        }
    };
    // blockSize must be above zero unless bytes is empty, or the loop would not advance. substr
    // shortens the last block to what is left.
    for (size_t at = 0; at < bytes.size(); at += blockSize)
        take(assembler.FeedBlock(std::string_view(bytes).substr(at, blockSize)));
    // Without this call, bytes of a character cut off at the end of the output would be missing
    // from the last line.
    take(assembler.Finish());
    return shown;
}

// The result for the whole capture in one block is checked first and then serves as the reference
// for every smaller block size.
TEST(TerminalLineAssembler, RealCapturesGiveTheSameLinesInEveryBlockSize)
{
    struct Case {
        const char* file;
        // The times of the Duration lines in the order they were written, in milliseconds; the
        // encode captures have two, the first of 40 ms.
        std::vector<int64_t> durations;
        int64_t lastProgress; // -1: no progress report
    } cases[] = {
        {"probe-60s.bin", {60030}, -1},
        {"probe-notaudio.bin", {}, -1},
        {"probe-60s-from-stdin-pipe.bin", {}, -1},
        {"probe-japanese-name-and-tags.bin", {10030}, -1},
        {"encode-10s-1280x720.bin", {40, 10030}, 9990},
        {"encode-60s-SIGKILL.bin", {40, 60030}, 2830},
    };
    for (const auto& c : cases) {
        const std::string bytes = test::ReadFileBytes(Fixture(c.file));
        const auto whole = Shown(bytes, bytes.size());
        // One line per line feed, and the one after the last.
        size_t feeds = 0;
        for (char ch : bytes)
            feeds += ch == '\n';
        // A capture with n line feeds has n + 1 lines, since the last feed begins one more,
        // possibly empty. Carriage returns add none.
        EXPECT_EQ(whole.size(), feeds + 1) << c.file;
        std::vector<int64_t> durations;
        for (const auto& line : whole)
            if (ParseDuration(line) >= 0)
                durations.push_back(ParseDuration(line));
        EXPECT_EQ(durations, c.durations) << c.file;
        // Starting at one byte puts a cut at every position, inside characters and between CR and
        // LF. The runner reads at most 1024 bytes at a time, so larger blocks do not occur there.
        for (size_t size = 1; size <= 1024; ++size) {
            std::vector<int64_t> progress;
            // Progress is collected only where a report is expected. ASSERT stops at the first
            // size that differs, which keeps one fault from being reported up to 1024 times.
            ASSERT_EQ(Shown(bytes, size, c.lastProgress >= 0 ? &progress : nullptr), whole)
                << c.file << " in blocks of " << size;
            if (c.lastProgress >= 0) {
                ASSERT_FALSE(progress.empty()) << c.file << " in blocks of " << size;
                // Only the last time is compared: how many reports are delivered depends on the
                // block size, because a report overwritten within one block is never seen.
                EXPECT_EQ(progress.back(), c.lastProgress) << c.file << " in blocks of " << size;
            }
        }
    }
}

TEST(TerminalLineAssembler, NamesAndTagsArriveAsUtf8)
{
    // The six characters of the title take three bytes each, 18 in all. Blocks of 7 cut that run
    // at least twice, and two cuts 7 bytes apart cannot both fall between characters, so at least
    // one character arrives in pieces.
    const auto lines = Shown(test::ReadFileBytes(Fixture("probe-japanese-name-and-tags.bin")), 7);
    bool title = false;
    for (const auto& line : lines)
        title |= line == u"    title           : \u591C\u660E\u3051\u306E\u3046\u305F";
    EXPECT_TRUE(title);
}

// Both parsers ask for an exact form: two leading blanks before Duration or frame= at the very
// start, two digits for each part and two decimals. 00:03:45.12 is 3 * 60000 + 45 * 1000 + 120 =
// 225120 ms, and 100:00:00.00 is refused for its third hour digit. If a report holds two times,
// the last one counts, so 00:02:00.50 gives 120500.
TEST(FFmpegOutput, ParsersMatchTheWholeLinePattern)
{
    struct Case {
        const char16_t* line;
        // Each line goes through both parsers; -1 means that the line is not of that parser's
        // kind.
        int64_t duration;
        int64_t progress;
    } cases[] = {
        {u"  Duration: 00:03:45.12, start: 0.025057, bitrate: 192 kb/s", 225120, -1},
        {u" Duration: 00:03:45.12, start: 0.025057, bitrate: 192 kb/s", -1, -1},
        {u"   Duration: 00:03:45.12", -1, -1},
        {u"  duration: 00:03:45.12", -1, -1},
        {u"  Duration: N/A, start: 0.025057, bitrate: 192 kb/s", -1, -1},
        {u"  Duration: 99:59:59.99", 359999990, -1},
        {u"  Duration: 100:00:00.00", -1, -1},
        {u"  Duration: 00:00:10.0", -1, -1},
        {u"  Duration: 00:00:00.04, start", 40, -1},
        {u"frame=  301 fps=105 q=-1.0 Lsize=     526kB time=00:00:09.99 bitrate= 431.6kbits/s dup=50", -1, 9990},
        {u"frame=  1 time=00:01:00.00 bitrate=N/A", -1, 60000},
        {u"frame= 1 time=00:00:01.00 x time=00:02:00.50 y", -1, 120500},
        {u"frame=\u65E5\u672C time=00:00:01.50", -1, 1500},
        {u"frame=  1 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A", -1, -1},
        {u" frame=  1 time=00:00:01.00", -1, -1},
        {u"size=       1kB time=00:00:01.00 bitrate=N/A", -1, -1},
        {u"", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDuration(c.line), c.duration) << base::EncodeUtf8(c.line);
        EXPECT_EQ(ParseProgressTime(c.line), c.progress) << base::EncodeUtf8(c.line);
    }
}

// Three independent readers see each line, so a row also shows that the other two ignore it. The
// format name may itself contain commas and so may the file name: the name ends where the ", from"
// part begins.
TEST(FFmpegOutput, WhatTheProbeSaysAboutTheLength)
{
    const struct {
        const char16_t* line;
        // Empty when the line is not an input header, or is one that names no format.
        const char* format;
        bool estimated;
        // Microseconds, where 0 is a valid time. N/A, a missing number, another key and a number
        // beyond 64 bits all give -1.
        int64_t outTimeUs;
    } cases[] = {
        {u"Input #0, mp3, from '/m/a song, live.mp3':", "mp3", false, -1},
        {u"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.m4a':", "mov,mp4,m4a,3gp,3g2,mj2", false, -1},
        {u"Input #1, flac, from 'b.flac':", "flac", false, -1},
        {u"  Input #0, mp3, from 'a.mp3':", "", false, -1},
        {u"Input #0, from 'a.mp3':", "", false, -1},
        {u"[mp3 @ 0x55df7ed65840] Estimating duration from bitrate, this may be inaccurate", "", true, -1},
        {u"[aac @ 0x1] Estimating duration from bitrate, this may be inaccurate", "", true, -1},
        {u"out_time_us=60029388", "", false, 60029388},
        {u"out_time_us=0", "", false, 0},
        {u"out_time_us=N/A", "", false, -1},
        {u"out_time_us=", "", false, -1},
        {u"out_time_ms=60029388", "", false, -1},
        {u"out_time_us=99999999999999999999", "", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(base::EncodeUtf8(c.line));
        EXPECT_EQ(ParseInputFormat(c.line), c.format);
        EXPECT_EQ(IsEstimatedDurationWarning(c.line), c.estimated);
        EXPECT_EQ(ParseProgressOutTimeUs(c.line), c.outTimeUs);
    }
}

// The short form cuts the milliseconds off and does not round: 359999990 is 99:59:59.990 and stays
// 99:59:59. Hours grow to three digits when needed. For a negative time every part that is not
// zero carries its own sign, so -82560 splits into -1 minute, -22 seconds and -560 ms, and zero
// hours stay "00".
TEST(FFmpegOutput, TimeTexts)
{
    struct Case {
        int32_t ms;
        const char16_t* withMs;
        const char16_t* hms;
    } cases[] = {
        {225120, u"00:03:45.120", u"00:03:45"},
        {3600000, u"01:00:00.000", u"01:00:00"},
        {0, u"00:00:00.000", u"00:00:00"},
        {5, u"00:00:00.005", u"00:00:00"},
        {82560, u"00:01:22.560", u"00:01:22"},
        {359999990, u"99:59:59.990", u"99:59:59"},
        {360000000, u"100:00:00.000", u"100:00:00"},
        {-82560, u"00:-01:-22.-560", u"00:-01:-22"},
        {-3600001, u"-01:00:00.-001", u"-01:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeMs(c.ms), c.withMs) << c.ms;
        EXPECT_EQ(FormatTimeHMS(c.ms), c.hms) << c.ms;
    }
}

TEST(FFmpegOutput, WhichLinesNameACause)
{
    const struct {
        const char16_t* line;
        // Whether the line tells why a run failed. "Conversion failed!" reports the failure but no
        // reason, so it does not count.
        bool cause;
    } cases[] = {
        {u"[mp4 @ 0x55ea20bdf680] track 1: muxing mp3 at 8000hz is not standard, to mux anyway set strict to -1", true},
        {u"/tmp/a b/song.mp3: No such file or directory", true},
        {u"Error while decoding stream #0:0: Invalid data found when processing input", true},
        {u"[mp3float @ 0x5594cc057280] Header missing", true},
        {u"Conversion failed!", false},
        // Report lines hold names and tags, which may hold any word.
        {u"Input #0, mp3, from '/music/Error - Not Found.mp3':", false},
        {u"    title           : Cannot Stop (Failed Remix)", false},
        {u"  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s", false},
        {u"[libx264 @ 0x55ea20be0780] using cpu capabilities: MMX2 SSE2Fast SSSE3", false},
        {u"frame=   10 fps=0.0 q=-1.0 Lsize=N/A time=00:00:10.00 bitrate=N/A", false},
        {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesACause(c.line), c.cause) << base::EncodeUtf8(c.line);
    // A repeat note stands for the line before it and has a check of its own.
    EXPECT_TRUE(IsRepeatNote(u"    Last message repeated 1 times"));
    EXPECT_FALSE(IsRepeatNote(u"Conversion failed!"));
}

} // namespace
} // namespace sonimage::workflow
