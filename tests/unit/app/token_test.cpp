/*
 * Checks the token helpers: makeToken gives 32 lowercase hex characters and a different value on a
 * second call, lowercaseHex writes each byte as two digits, and matchesToken accepts only an exact
 * byte-for-byte match.
 */
#include "app/token.h"

#include <gtest/gtest.h>

#include <string>

namespace k31::app {
namespace {

TEST(Token, IsThirtyTwoLowercaseHexDigitsAndNewEachTime) {
  auto first = makeToken();
  auto second = makeToken();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
  EXPECT_NE(*first, *second);
}

TEST(Token, HexHighHalfFirstInByteOrder) {
  // The explicit length 4 keeps the leading zero byte, which would otherwise end the literal. Byte
  // 0x0f gives "0f" and 0xa5 gives "a5", so the high half comes first.
  EXPECT_EQ(lowercaseHex(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

struct MatchCase {
  const char* reason;
  std::string given;
  bool matches;
};

class MatchesToken : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchesToken, ComparesByteForByte) {
  EXPECT_EQ(matchesToken(GetParam().given, "0123456789abcdef0123456789abcdef"), GetParam().matches);
}

// The upper-case row fails, so the comparison does not fold case. The prefix and longer rows fail
// too, so the lengths must match.
const MatchCase matchCases[] = {
    {"same", "0123456789abcdef0123456789abcdef", true},
    {"empty", "", false},
    {"upper_case", "0123456789ABCDEF0123456789ABCDEF", false},
    {"last_byte_differs", "0123456789abcdef0123456789abcdee", false},
    {"first_byte_differs", "1123456789abcdef0123456789abcdef", false},
    {"prefix", "0123456789abcdef0123456789abcde", false},
    {"longer", "0123456789abcdef0123456789abcdef0", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, MatchesToken, testing::ValuesIn(matchCases),
                         [](const auto& named) { return std::string(named.param.reason); });

}  // namespace
}  // namespace k31::app
