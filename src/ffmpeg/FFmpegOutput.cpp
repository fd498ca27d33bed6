#include "ffmpeg/FFmpegOutput.h"

#include "base/TextCodecs.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace sonimage::workflow {
namespace {

struct CodeFree {
    void operator()(pcre2_code* Code) const { pcre2_code_free(Code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* Data) const { pcre2_match_data_free(Data); }
};

// A compiled pattern shared by every call (PCRE2 allows matching one code from many threads).
class TimePattern {
public:
    // Prefix: what every matching line starts with, checked before the line is converted, so
    // the other lines (and a long partial line shown again and again) cost next to nothing.
    TimePattern(const char* Pattern, std::u16string_view Prefix) : FPrefix(Prefix)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        FCode.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern), PCRE2_ZERO_TERMINATED, 0, &error,
                                  &offset, nullptr));
        if (FCode)
            pcre2_jit_compile(FCode.get(), PCRE2_JIT_COMPLETE); // falls back to the interpreter
    }

    // Four two-digit groups h, m, s, c as h:m:s.c in milliseconds, or -1 without a match.
    int64_t Match(std::u16string_view Line) const
    {
        if (!FCode || Line.substr(0, FPrefix.size()) != FPrefix)
            return -1;
        // The patterns are ASCII, so the line's UTF-8 bytes are matched without UTF mode.
        const std::string bytes = base::EncodeUtf8(Line);
        std::unique_ptr<pcre2_match_data, MatchDataFree> data(
            pcre2_match_data_create_from_pattern(FCode.get(), nullptr));
        if (!data)
            return -1;
        if (pcre2_match(FCode.get(), reinterpret_cast<PCRE2_SPTR>(bytes.data()), bytes.size(), 0, 0, data.get(),
                        nullptr) < 5)
            return -1;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        int64_t parts[4] = {};
        for (int i = 0; i < 4; ++i) {
            for (PCRE2_SIZE k = ovector[2 * (i + 1)]; k < ovector[2 * (i + 1) + 1]; ++k)
                parts[i] = parts[i] * 10 + (bytes[k] - '0');
        }
        return parts[0] * 3600000 + parts[1] * 60000 + parts[2] * 1000 + parts[3] * 10;
    }

private:
    std::u16string_view FPrefix;
    std::unique_ptr<pcre2_code, CodeFree> FCode;
};

// At least Digits digits; a negative part keeps its minus sign in front of them.
void AppendPart(std::string& Out, int32_t Value, int Digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*d", Value < 0 ? "-" : "", Digits, Value < 0 ? -Value : Value);
    Out += text;
}

std::u16string FormatTime(int32_t Ms, bool WithMilliseconds)
{
    const int32_t hours = Ms / 3600000;
    int32_t rest = Ms % 3600000;
    const int32_t minutes = rest / 60000;
    rest %= 60000;
    const int32_t seconds = rest / 1000;
    rest %= 1000;
    std::string out;
    AppendPart(out, hours, 2);
    out += ':';
    AppendPart(out, minutes, 2);
    out += ':';
    AppendPart(out, seconds, 2);
    if (WithMilliseconds) {
        out += '.';
        AppendPart(out, rest, 3);
    }
    return base::FromAscii(out);
}

} // namespace

int64_t ParseDuration(std::u16string_view Line)
{
    static const TimePattern pattern(R"(^  Duration\: (\d{2})\:(\d{2})\:(\d{2})\.(\d{2}))", u"  Duration: ");
    return pattern.Match(Line);
}

int64_t ParseProgressTime(std::u16string_view Line)
{
    static const TimePattern pattern(R"(^frame=.*time=(\d{2})\:(\d{2})\:(\d{2})\.(\d{2}))", u"frame=");
    return pattern.Match(Line);
}

std::u16string FormatTimeMs(int32_t Ms)
{
    return FormatTime(Ms, true);
}

std::u16string FormatTimeHMS(int32_t Ms)
{
    return FormatTime(Ms, false);
}

std::string ParseAudioCodec(std::u16string_view Line)
{
    const std::u16string_view trimmed = Line.substr(std::min(Line.find_first_not_of(u' '), Line.size()));
    if (!trimmed.starts_with(u"Stream #"))
        return {};
    const size_t audio = trimmed.find(u": Audio: ");
    if (audio == std::u16string_view::npos)
        return {};
    std::string codec;
    for (size_t i = audio + 9; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i];
        const bool nameChar = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                              c == u'_';
        if (!nameChar)
            break;
        codec.push_back(static_cast<char>(c));
    }
    return codec;
}

int32_t ParseAudioSampleRate(std::u16string_view Line)
{
    if (ParseAudioCodec(Line).empty())
        return 0;
    const size_t hz = Line.find(u" Hz");
    if (hz == std::u16string_view::npos)
        return 0;
    size_t digits = hz;
    while (digits > 0 && Line[digits - 1] >= u'0' && Line[digits - 1] <= u'9')
        --digits;
    if (digits == hz || hz - digits > 7 || digits == 0 || Line[digits - 1] != u' ')
        return 0;
    int32_t rate = 0;
    for (size_t i = digits; i < hz; ++i)
        rate = rate * 10 + (Line[i] - u'0');
    return rate;
}

std::string ParseInputFormat(std::u16string_view Line)
{
    constexpr std::u16string_view prefix = u"Input #";
    if (!Line.starts_with(prefix))
        return {};
    const size_t comma = Line.find(u", ");
    const size_t from = Line.find(u", from ");
    if (comma == std::u16string_view::npos || from == std::u16string_view::npos || from <= comma)
        return {};
    std::string format;
    for (char16_t c : Line.substr(comma + 2, from - comma - 2)) {
        if (c > 0x7F)
            return {};
        format.push_back(static_cast<char>(c));
    }
    return format;
}

bool IsEstimatedDurationWarning(std::u16string_view Line)
{
    return Line.find(u"Estimating duration from bitrate") != std::u16string_view::npos;
}

bool NamesACause(std::u16string_view Line)
{
    // Report lines (streams, tags, the input's and output's headers) are indented or start
    // with a known word; ffmpeg's messages start at the margin. A name or a tag could hold any
    // word, so only those messages are looked at.
    if (Line.empty() || Line.front() == u' ' || Line.starts_with(u"Input #") || Line.starts_with(u"Output #") ||
        Line.starts_with(u"frame=") || Line.starts_with(u"size=") || Line == u"Conversion failed!")
        return false;
    std::u16string lower(Line);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    for (const std::u16string_view word : {u"error", u"invalid", u"not ", u"cannot", u"can't", u"unable", u"failed",
                                           u"no such", u"denied", u"unsupported", u"missing", u"incorrect"})
        if (lower.find(word) != std::u16string::npos)
            return true;
    return false;
}

bool IsRepeatNote(std::u16string_view Line)
{
    const size_t text = Line.find_first_not_of(u' ');
    return text != std::u16string_view::npos && Line.substr(text).starts_with(u"Last message repeated ");
}

int64_t ParseProgressOutTimeUs(std::u16string_view Line)
{
    constexpr std::u16string_view prefix = u"out_time_us=";
    if (!Line.starts_with(prefix) || Line.size() == prefix.size() || Line.size() > prefix.size() + 15)
        return -1;
    int64_t us = 0;
    for (char16_t c : Line.substr(prefix.size())) {
        if (c < u'0' || c > u'9')
            return -1;
        us = us * 10 + (c - u'0');
    }
    return us;
}

} // namespace sonimage::workflow
