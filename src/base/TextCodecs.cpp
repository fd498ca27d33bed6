/*
 * Converts tag text between bytes in various encodings and UTF-16 strings. Latin-1, UTF-8, UTF-16
 * and Windows-1252 are handled by code here; other code pages go through iconv, and one that iconv
 * does not know falls back to 1252. The Ansi functions use the code page that AnsiCodePage picks
 * from the environment and caches in an atomic. Bad input does not raise an error: UTF-8 and iconv
 * decoding put U+FFFD in its place, and the single-byte and code page encoders write '?' for what
 * they cannot express.
 */
#include "base/TextCodecs.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace sonimage::base {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 0x80..0x9F. The five bytes the code page leaves undefined decode to the C1 controls
// of the same value, so no byte of a tag is lost and each encodes back to itself.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The caller must have ruled out
// values above 0x10FFFF.
void AppendCodePoint(std::u16string& out, uint32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

std::string IconvName(int codePage)
{
    return "CP" + std::to_string(codePage);
}

// One converter per call keeps this thread-safe; the tag readers decode short strings only.
class Converter {
public:
    // iconv_open takes the target encoding first, then the source.
    Converter(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(FHandle);
    }
    // A copy would close the same handle twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1, not as null.
    bool ok() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return FHandle; }

private:
    iconv_t FHandle;
};

// Looks only at the language and region at the front, so "ja_JP.UTF-8" gives 932 whatever encoding
// follows the dot.
int CodePageFromLocale(const char* locale)
{
    if (!locale || !*locale)
        return 1252;
    const std::string_view l(locale);
    auto starts = [&](std::string_view p) { return l.substr(0, p.size()) == p; };
    if (starts("ja"))
        return 932;
    if (starts("ko"))
        return 949;
    // The regions must be tested before the plain "zh" below, which would match them as well and
    // give 936.
    if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO"))
        return 950;
    if (starts("zh"))
        return 936;
    return 1252;
}

// 0 means not determined yet; AnsiCodePage never stores 0 itself.
std::atomic<int> gAnsiCodePage{0};

} // namespace

// Strips every unit up to 0x20 from both ends, so zero padding goes along with spaces, tabs and
// line ends; those inside the text stay. Text made up only of such units becomes empty.
std::u16string TrimControls(std::u16string_view Text)
{
    size_t b = 0, e = Text.size();
    while (b < e && Text[b] <= 0x20)
        ++b;
    while (e > b && Text[e - 1] <= 0x20)
        --e;
    return std::u16string(Text.substr(b, e - b));
}

// Expects bytes below 0x80: where char is signed, a higher byte would widen to 0xFF80 or above.
std::u16string FromAscii(std::string_view Ascii)
{
    return std::u16string(Ascii.begin(), Ascii.end());
}

std::u16string DecodeLatin1(Bytes Data)
{
    std::u16string out;
    out.reserve(Data.size());
    // Taking each byte as unsigned char keeps 0x80..0xFF at the same code points instead of
    // sign-extending them.
    for (unsigned char c : Data)
        out.push_back(c);
    return out;
}

std::u16string DecodeUtf8(Bytes Data)
{
    std::u16string out;
    out.reserve(Data.size());
    const auto* p = reinterpret_cast<const unsigned char*>(Data.data());
    const size_t n = Data.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The lead byte gives the length, its payload bits and the smallest code point that length
        // may carry. E2 82 AC starts with cp = 2 and grows to 0x82 and then 0x20AC, above its
        // minimum of 0x800.
        int len = 0;
        uint32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        // len stays 0 for a stray continuation byte or an impossible lead byte; a sequence that
        // would run past the end is refused before its bytes are read.
        bool valid = len > 0 && i + len <= n;
        for (int k = 1; valid && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, values past the Unicode range and encoded surrogates are refused even
        // though their bit patterns are well formed.
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(kReplacement);
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // still found. C0 80 therefore yields two replacements.
            ++i;
            continue;
        }
        AppendCodePoint(out, cp);
        i += len;
    }
    return out;
}

std::u16string DecodeUtf16LE(Bytes Data)
{
    std::u16string out;
    out.reserve(Data.size() / 2);
    // The i + 1 test drops an odd last byte instead of reading past the end.
    for (size_t i = 0; i + 1 < Data.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(Data[i]) |
                                            (static_cast<unsigned char>(Data[i + 1]) << 8)));
    return out;
}

std::u16string DecodeUtf16BE(Bytes Data)
{
    std::u16string out;
    out.reserve(Data.size() / 2);
    for (size_t i = 0; i + 1 < Data.size(); i += 2)
        out.push_back(static_cast<char16_t>((static_cast<unsigned char>(Data[i]) << 8) |
                                            static_cast<unsigned char>(Data[i + 1])));
    return out;
}

std::u16string DecodeCodePage(Bytes Data, int CodePage)
{
    if (CodePage == 28591)
        return DecodeLatin1(Data);
    if (CodePage == 65001)
        return DecodeUtf8(Data);
    if (CodePage == 1252) {
        std::u16string out;
        out.reserve(Data.size());
        for (unsigned char c : Data)
            out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
        return out;
    }
    Converter conv("UTF-16LE", IconvName(CodePage).c_str());
    // The recursion ends there, because 1252 is decoded from the table above without iconv.
    if (!conv.ok())
        return DecodeCodePage(Data, 1252);
    std::u16string out;
    std::vector<char> buffer(Data.size() * 4 + 16);
    char* in = const_cast<char*>(Data.data());
    size_t inLeft = Data.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
        // Whatever was converted before an error is still in the buffer, so it is appended before
        // rc is examined.
        out += DecodeUtf16LE(Bytes(buffer.data(), buffer.size() - outLeft));
        if (rc == static_cast<size_t>(-1)) {
            // The output buffer was full; iconv has already advanced in and inLeft, so the next
            // round resumes where it stopped.
            if (errno == E2BIG)
                continue;
            // EILSEQ or a truncated trailing sequence: replace one byte and go on.
            out.push_back(kReplacement);
            ++in;
            --inLeft;
            // Null arguments put the converter back in its initial state, so the bad byte does not
            // affect what follows.
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::u16string DecodeAnsi(Bytes Data)
{
    return DecodeCodePage(Data, AnsiCodePage());
}

std::string EncodeUtf8(std::u16string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        uint32_t cp = Text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF) {
            // Reverses AppendCodePoint: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written below as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement; // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string EncodeLatin1(std::u16string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (char16_t c : Text)
        out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::string EncodeUtf16LE(std::u16string_view Text)
{
    std::string out;
    out.reserve(Text.size() * 2);
    for (char16_t c : Text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::string EncodeUtf16BE(std::u16string_view Text)
{
    std::string out;
    out.reserve(Text.size() * 2);
    for (char16_t c : Text) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

std::string EncodeCodePage(std::u16string_view Text, int CodePage)
{
    if (CodePage == 28591)
        return EncodeLatin1(Text);
    if (CodePage == 65001)
        return EncodeUtf8(Text);
    if (CodePage == 1252) {
        std::string out;
        for (char16_t c : Text) {
            char b = '?';
            // These ranges have the same value in 1252 and Unicode; the rest is looked up in the
            // table, where 0x20AC at index 0 gives byte 0x80. A character found in neither stays
            // '?'.
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                b = static_cast<char>(c);
            } else {
                for (int k = 0; k < 32; ++k)
                    if (kCp1252High[k] == c)
                        b = static_cast<char>(0x80 + k);
            }
            out.push_back(b);
        }
        return out;
    }
    Converter conv(IconvName(CodePage).c_str(), "UTF-16LE");
    if (!conv.ok())
        return EncodeCodePage(Text, 1252);
    std::string out;
    // Character by character so an unmappable one becomes '?' without losing the rest.
    for (size_t i = 0; i < Text.size(); ++i) {
        // Both halves of a surrogate pair must reach iconv in one call, since half a pair is not a
        // complete UTF-16 character.
        size_t units = (Text[i] >= 0xD800 && Text[i] <= 0xDBFF && i + 1 < Text.size()) ? 2 : 1;
        std::string in = EncodeUtf16LE(Text.substr(i, units));
        char buf[16];
        char* inPtr = in.data();
        size_t inLeft = in.size();
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        if (iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            out.push_back('?');
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        } else {
            out.append(buf, sizeof buf - outLeft);
        }
        // The loop adds one itself, so only the second unit of a pair is skipped here.
        i += units - 1;
    }
    return out;
}

std::string EncodeAnsi(std::u16string_view Text)
{
    return EncodeCodePage(Text, AnsiCodePage());
}

// Determines the code page on first use and then returns the cached one, so later changes to the
// environment go unnoticed until ResetAnsiCodePage. Threads that arrive together may each work it
// out, but from the same variables.
int AnsiCodePage()
{
    int cp = gAnsiCodePage.load();
    if (cp != 0)
        return cp;
    if (const char* forced = std::getenv("SONIMAGE_ANSI_CODEPAGE"); forced && *forced) {
        cp = std::atoi(forced);
    } else {
        // LC_ALL outranks LC_CTYPE, which outranks LANG; a variable that is set but empty counts
        // as unset.
        const char* locale = std::getenv("LC_ALL");
        if (!locale || !*locale)
            locale = std::getenv("LC_CTYPE");
        if (!locale || !*locale)
            locale = std::getenv("LANG");
        cp = CodePageFromLocale(locale);
    }
    // atoi returns 0 for text that is no number, so such a forced value ends up as 1252.
    if (cp <= 0)
        cp = 1252;
    gAnsiCodePage.store(cp);
    return cp;
}

void ResetAnsiCodePage()
{
    gAnsiCodePage.store(0);
}

} // namespace sonimage::base
