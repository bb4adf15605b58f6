#include "netzwerk/texts/unicode_text.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace k31::netzwerk {
namespace {

using testing_support::CaseName;

using namespace std::string_literals;

// One table row: name identifies the case, input goes to the helper and expected is its exact
// result.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

class TrimSpace : public testing::TestWithParam<TextCase> {};

TEST_P(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimSpace(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimSpace,
    testing::Values(TextCase{"AsciiBlanks", " \t\n\v\f\r1.2.3.4 \t\n\v\f\r", "1.2.3.4"},
                    TextCase{"NextLineAndNoBreakSpace", "\u0085\u00a01.2.3.4\u00a0\u0085", "1.2.3.4"},
                    TextCase{"OghamEnAndEmSpaces",
                             "\u1680\u2000\u2003\u200a x \u2028\u2029\u202f\u205f\u3000", "x"},
                    TextCase{"InnerSpaceStays", " a \u3000 b ", "a \u3000 b"},
                    TextCase{"ZeroWidthSpaceIsNotWhiteSpace", "\u200bx\u200b", "\u200bx\u200b"},
                    TextCase{"ByteOrderMarkIsNotWhiteSpace", "\ufeffx", "\ufeffx"},
                    TextCase{"LoneLeadByteIsNotWhiteSpace", " \xc2", "\xc2"},
                    TextCase{"CutSequenceIsNotWhiteSpace", "\xe2\x80 x \xe3\x80", "\xe2\x80 x \xe3\x80"},
                    TextCase{"SpaceAfterInvalidByteIsTrimmed", "\xff\u3000", "\xff"},
                    TextCase{"OnlyWhiteSpace", " \u00a0\t ", ""}, TextCase{"Empty", "", ""},
                    TextCase{"NulIsNotWhiteSpace", " \0 "s, "\0"s}),
    CaseName());

TEST(SplitAtSpace, SplitsAtRunsOfUnicodeWhiteSpace) {
  EXPECT_EQ(splitAtSpace(" 8.8.8.8\u00a0\u00a01.1.1.1\n9.9.9.9\u3000"),
            (std::vector<std::string>{"8.8.8.8", "1.1.1.1", "9.9.9.9"}));
  EXPECT_EQ(splitAtSpace("a,b;c\u200bd"), (std::vector<std::string>{"a,b;c\u200bd"}));
  // An invalid byte stays a word of its own, and the three bytes after the space are one
  // white-space character, leaving only the last \x80.
  EXPECT_EQ(splitAtSpace("\xc2 \xe2\x80\x80\x80"), (std::vector<std::string>{"\xc2", "\x80"}));
  EXPECT_TRUE(splitAtSpace(" \t\u2028 ").empty());
}

class QuoteText : public testing::TestWithParam<TextCase> {};

TEST_P(QuoteText, QuotesLikePercentQ) { EXPECT_EQ(quoteText(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteText,
    testing::Values(TextCase{"PlainAscii", "8.8.8.8", R"("8.8.8.8")"}, TextCase{"Empty", "", R"("")"},
                    TextCase{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
                    TextCase{"NamedControlEscapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
                    TextCase{"OtherControlsAsHex", "\0\x1f\x7f"s, R"("\x00\x1f\x7f")"},
                    TextCase{"AsciiSpaceIsPrintable", "a b", R"("a b")"},
                    TextCase{"LettersMarksAndSymbolsAsTheyAre", "Grüße €½ e\u0301 😀",
                             "\"Grüße €½ e\u0301 😀\""},
                    TextCase{"EncodedReplacementCharacterIsPrintable", "\ufffd", "\"\ufffd\""},
                    TextCase{"InvalidBytesAsHex", "a\xff\xc3", R"("a\xff\xc3")"},
                    TextCase{"SurrogateBytesAsHex", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
                    TextCase{"OverlongFormAsHex", "\xc0\xaf", R"("\xc0\xaf")"},
                    TextCase{"BeyondUnicodeAsHex", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
                    TextCase{"C1ControlAsU", "\u0085", R"("\u0085")"},
                    TextCase{"OtherSpacesAsU", "\u00a0\u3000\u2028", R"("\u00a0\u3000\u2028")"},
                    TextCase{"FormatAndPrivateUseAsU", "\u200b\ufeff\ue000", R"("\u200b\ufeff\ue000")"},
                    TextCase{"UnassignedAsU", "\u0378", R"("\u0378")"},
                    TextCase{"AstralNonPrintableAsBigU", "\U000e0001\U000f0000\U0010ffff",
                             R"("\U000e0001\U000f0000\U0010ffff")"}),
    CaseName());

}  // namespace
}  // namespace k31::netzwerk
