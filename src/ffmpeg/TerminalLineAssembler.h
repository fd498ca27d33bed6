#pragma once
// Cuts a console program's output into lines the way a terminal shows them, for a runner
// that reads the output in blocks. Plain C++, no Qt.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::workflow {

struct TerminalLine {
    std::u16string Text;
    // False when Text is the line delivered last time, grown or overwritten since.
    bool StartsOnNewLine = true;
    // Text is the whole line: ended by a line feed, or the last line when the output ended.
    // A line delivered at a block's end may still grow; only a complete one is safe to parse
    // as a report line.
    bool Complete = false;
};

// LF ends the line and delivers it (CR LF is one line end). A lone CR moves the write
// position to the start of the line: later text overwrites it, and the line keeps its former
// length where the new text is shorter. Backspace moves one character back (never before
// the start), a tab writes eight spaces, NUL and BEL become spaces. At the end of every
// block the unfinished line is delivered as it stands (empty when the block ended just after
// a line end), and again, in full, at the end of each later block and when it is finished.
// Bytes are UTF-8; an invalid byte becomes U+FFFD, and a character split across blocks is
// joined again. A line is marked Complete when a line feed ends it, or when the output ends
// after it (Finish delivers that last line once more).
class TerminalLineAssembler {
public:
    // One block as read from the pipe; the lines it delivers, in order.
    std::vector<TerminalLine> FeedBlock(std::string_view Block);
    // The output has ended: an unfinished UTF-8 sequence becomes U+FFFD, and a line not
    // ended by a line feed is delivered once more, complete. Afterwards the assembler starts
    // afresh.
    std::vector<TerminalLine> Finish();

private:
    void Put(char32_t Character, std::vector<TerminalLine>& Lines);
    void Write(char32_t Character);
    void Deliver(std::vector<TerminalLine>& Lines, bool Complete);
    void FlushPendingBytes(std::vector<TerminalLine>& Lines);

    std::u32string FLine;
    size_t FPos = 0;
    bool FLineDelivered = false;
    // An incomplete UTF-8 sequence and the number of bytes it still needs.
    uint8_t FPending[4] = {};
    int FPendingCount = 0;
    int FPendingNeed = 0;
};

} // namespace sonimage::workflow
