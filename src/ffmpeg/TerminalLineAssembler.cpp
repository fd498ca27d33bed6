/*
 * Decodes UTF-8 bytes and plays the characters onto one line buffer with a write position.
 * FeedBlock turns bytes into code points, Put applies the control characters, Write stores the
 * rest and Deliver copies the line out as UTF-16. The line, the position and a half-read sequence
 * survive between FeedBlock calls, so blocks must be fed in order; Finish closes the last line and
 * resets this state.
 */
#include "ffmpeg/TerminalLineAssembler.h"

namespace sonimage::workflow {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::u16string ToUtf16(const std::u32string& Text)
{
    std::u16string out;
    out.reserve(Text.size());
    for (char32_t c : Text) {
        if (c >= 0x10000) {
            // A surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D
            // and 0xDC00 + 0x200 = 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// The range the second byte of a sequence must lie in, by its lead byte (no overlong forms,
// no surrogates, nothing above U+10FFFF).
bool ValidSecondByte(uint8_t Lead, uint8_t Byte)
{
    switch (Lead) {
    case 0xE0: return Byte >= 0xA0 && Byte <= 0xBF;
    case 0xED: return Byte >= 0x80 && Byte <= 0x9F;
    case 0xF0: return Byte >= 0x90 && Byte <= 0xBF;
    case 0xF4: return Byte >= 0x80 && Byte <= 0x8F;
    default: return Byte >= 0x80 && Byte <= 0xBF;
    }
}

} // namespace

void TerminalLineAssembler::Write(char32_t Character)
{
    // FPos never exceeds the line's length, so a write either replaces one character or appends
    // one.
    if (FPos < FLine.size())
        FLine[FPos] = Character;
    else
        FLine.push_back(Character);
    ++FPos;
}

void TerminalLineAssembler::Deliver(std::vector<TerminalLine>& Lines, bool Complete)
{
    // FLineDelivered still holds the state before this delivery, so only a line's first delivery
    // has StartsOnNewLine set.
    Lines.push_back({ToUtf16(FLine), !FLineDelivered, Complete});
    FLineDelivered = true;
}

void TerminalLineAssembler::Put(char32_t Character, std::vector<TerminalLine>& Lines)
{
    switch (Character) {
    case U'\n':
        Deliver(Lines, true);
        FLine.clear();
        FPos = 0;
        FLineDelivered = false;
        break;
    case U'\r':
        FPos = 0;
        break;
    case U'\b':
        if (FPos > 0)
            --FPos;
        break;
    case U'\t':
        for (int i = 0; i < 8; ++i)
            Write(U' ');
        break;
    case U'\0':
    case U'\a':
        Write(U' ');
        break;
    default:
        Write(Character);
    }
}

void TerminalLineAssembler::FlushPendingBytes(std::vector<TerminalLine>& Lines)
{
    for (int i = 0; i < FPendingCount; ++i)
        Put(kReplacement, Lines);
    FPendingCount = 0;
    FPendingNeed = 0;
}

std::vector<TerminalLine> TerminalLineAssembler::FeedBlock(std::string_view Block)
{
    std::vector<TerminalLine> lines;
    for (const char ch : Block) {
        const auto b = static_cast<uint8_t>(ch);
        if (FPendingNeed > 0) {
            const bool valid = FPendingCount == 1 ? ValidSecondByte(FPending[0], b) : (b >= 0x80 && b <= 0xBF);
            if (valid) {
                FPending[FPendingCount++] = b;
                if (--FPendingNeed == 0) {
                    // The mask drops the length bits of the lead byte: E2 82 AC starts as 0x02,
                    // then becomes 0x82 and finally 0x20AC.
                    char32_t c = FPending[0] & (FPendingCount == 2 ? 0x1F : FPendingCount == 3 ? 0x0F : 0x07);
                    for (int i = 1; i < FPendingCount; ++i)
                        c = (c << 6) | (FPending[i] & 0x3F);
                    FPendingCount = 0;
                    Put(c, lines);
                }
                continue;
            }
            // The sequence broke off: its bytes are invalid, this byte starts afresh.
            FlushPendingBytes(lines);
        }
        if (b < 0x80) {
            Put(b, lines);
        } else if (b >= 0xC2 && b <= 0xF4) {
            FPending[0] = b;
            FPendingCount = 1;
            FPendingNeed = b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
        } else {
            // Stray continuation bytes, 0xC0 and 0xC1 (overlong forms only) and 0xF5 upwards
            // cannot start a character.
            Put(kReplacement, lines);
        }
    }
    Deliver(lines, false);
    return lines;
}

std::vector<TerminalLine> TerminalLineAssembler::Finish()
{
    std::vector<TerminalLine> lines;
    FlushPendingBytes(lines);
    // A line feed leaves FLine empty, so output that ended with one gets no extra empty line here.
    if (!FLine.empty())
        Deliver(lines, true);
    FLine.clear();
    FPos = 0;
    FLineDelivered = false;
    return lines;
}

} // namespace sonimage::workflow
