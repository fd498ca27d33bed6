/*
 * Compares conversions between bytes and UTF-16 with fixed literals: UTF-8, both UTF-16 byte
 * orders and several code pages. The last case picks the default code page through environment
 * variables, which belong to the whole process, and resets the choice after each change.
 */
#include "base/TextCodecs.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonimage::base;

TEST(TextCodecs, Utf8RoundTripsAllPlanesAndReplacesBrokenBytes)
{
    // The last character lies outside the basic plane, so it takes a surrogate pair here and four
    // bytes in UTF-8.
    const std::u16string text = u"a\u00e9\u3042\U0001F600";
    EXPECT_EQ(DecodeUtf8(EncodeUtf8(text)), text);
    // Truncated sequence, a lone continuation byte and an overlong encoding.
    EXPECT_EQ(DecodeUtf8("\xE3\x81"), u"\uFFFD\uFFFD");
    EXPECT_EQ(DecodeUtf8("x\x80y"), u"x\uFFFDy");
    // Each broken byte gets its own replacement character, so two bytes give two.
    EXPECT_EQ(DecodeUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");
}

TEST(TextCodecs, Utf16BothByteOrdersIgnoreAnOddTrailingByte)
{
    // The explicit length keeps the embedded zero. The fifth byte has no partner and is dropped.
    EXPECT_EQ(DecodeUtf16LE(std::string_view("A\0\x42\x30\x07", 5)), u"A\u3042");
    EXPECT_EQ(DecodeUtf16BE(std::string_view("\0A\x30\x42", 4)), u"A\u3042");
    EXPECT_EQ(EncodeUtf16BE(u"\u3042"), std::string("\x30\x42", 2));
}

TEST(TextCodecs, CodePagesDecodeAsWindowsDoes)
{
    EXPECT_EQ(DecodeCodePage("\x80\x81\xE9", 1252), u"\u20AC\u0081\u00e9");
    EXPECT_EQ(DecodeCodePage("\x82\xA0", 932), u"\u3042");     // Shift-JIS hiragana a
    EXPECT_EQ(DecodeCodePage("\xC4\xE3", 936), u"\u4F60");     // GBK ni
    EXPECT_EQ(DecodeCodePage("\x82", 932), u"\uFFFD");         // truncated lead byte
    // Code page 932 has no e with acute accent, so it is written as a question mark.
    EXPECT_EQ(EncodeCodePage(u"\u3042x\u00e9", 932), "\x82\xA0x?");
    EXPECT_EQ(DecodeLatin1("\xE9"), u"\u00e9");
}

TEST(TextCodecs, AnsiCodePageFollowsLocaleAndOverride)
{
    struct Case { const char* lang; const char* forced; int expected; };
    const Case cases[] = {
        {"ja_JP.UTF-8", nullptr, 932}, {"zh_CN.UTF-8", nullptr, 936}, {"zh_TW.UTF-8", nullptr, 950},
        {"ko_KR.UTF-8", nullptr, 949}, {"de_DE.UTF-8", nullptr, 1252}, {"ja_JP.UTF-8", "1252", 1252},
    };
    for (const auto& c : cases) {
        // LC_ALL and LC_CTYPE outrank LANG, so a value from the caller's environment would hide
        // the one under test.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", c.lang, 1);
        if (c.forced)
            setenv("SONIMAGE_ANSI_CODEPAGE", c.forced, 1);
        else
            unsetenv("SONIMAGE_ANSI_CODEPAGE");
        ResetAnsiCodePage();
        EXPECT_EQ(AnsiCodePage(), c.expected) << c.lang;
    }
    // Removed so that later tests in this process do not inherit the forced 1252.
    unsetenv("SONIMAGE_ANSI_CODEPAGE");
    ResetAnsiCodePage();
}
