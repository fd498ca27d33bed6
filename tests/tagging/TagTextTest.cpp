/*
 * Checks how tag texts are cleaned: one function turns full-width punctuation and digits into
 * ASCII and trims the end and start, the other replaces CR LF pairs by spaces.
 */
#include "tagging/TagTransfer.h"

#include <gtest/gtest.h>

using sonimage::workflow::CrLfToSpace;
using sonimage::workflow::NormalizeTagText;

TEST(TagText, NormalizeReplacesFullWidthPunctuationAndDigitsThenTrims)
{
    struct Case { std::u16string in, out; };
    const Case cases[] = {
        {u"\uFF08Word\uFF09\u3000\uFF11\uFF19\uFF18\uFF14", u"(Word) 1984"},
        {u"\u3000\u3000Title\u3000", u"Title"},
        {u"Title   \r\n\t", u"Title"},
        {u"\uFF21\uFF22 \uFF1A \uFF10", u"\uFF21\uFF22 : 0"}, // full-width letters stay
        {u"two\r\nlines", u"two\r\nlines"},
        {u"", u""},
        {u" \u0001 ", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeTagText(c.in), c.out);
}

TEST(TagText, CrLfToSpaceOnlyJoinsPairs)
{
    // The two pairs at the end become two spaces, neither merged nor trimmed.
    EXPECT_EQ(CrLfToSpace(u"a\r\nb\rc\nd\r\n\r\n"), u"a b\rc\nd  ");
    EXPECT_EQ(CrLfToSpace(u"\n\r"), u"\n\r");
}
