/*
 * Pins down the line model that the file editors share. lineEndOf picks CR LF as soon as one CR LF
 * occurs and LF otherwise. splitLines cuts only at LF and drops a CR only when it directly
 * precedes that LF. joinLines puts the chosen end between elements, so a final line end survives
 * as an empty last element.
 */
#include "netzwerk/texts/line_model.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace k31::netzwerk {
namespace {

using testing_support::CaseName;

struct SplitCase {
  const char* name;
  std::string text;
  std::string_view lineEnd;
  std::vector<std::string> lines;
  bool joinGivesTextBack;  // false where joining evens out mixed line ends
};

class LineModel : public testing::TestWithParam<SplitCase> {};

TEST_P(LineModel, LineEndSplitAndJoin) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(lineEndOf(c.text), c.lineEnd);
  EXPECT_EQ(splitLines(c.text), c.lines);
  std::string joined = joinLines(c.lines, c.lineEnd);
  if (c.joinGivesTextBack) {
    EXPECT_EQ(joined, c.text);
  } else {
    EXPECT_NE(joined, c.text);
  }
}

// Take the mixed text 'a\nb\r\nc\n' as an example. It splits into a, b, c and an empty element,
// and joining with CR LF gives 'a\r\nb\r\nc\r\n', which differs from the input, hence false.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineModel,
    testing::Values(SplitCase{"EmptyTextIsOneEmptyLine", "", "\n", {""}, true},
                    SplitCase{"FinalLineEndGivesEmptyLastElement", "a\nb\n", "\n", {"a", "b", ""}, true},
                    SplitCase{"NoFinalLineEnd", "a\nb", "\n", {"a", "b"}, true},
                    SplitCase{"CrLfThroughout", "a\r\nb\r\n", "\r\n", {"a", "b", ""}, true},
                    SplitCase{"MixedCountsAsCrLf", "a\nb\r\nc\n", "\r\n", {"a", "b", "c", ""}, false},
                    SplitCase{"LoneCrStaysInLine", "a\rb\nc\r", "\n", {"a\rb", "c\r"}, true},
                    SplitCase{"CrBeforeCrLfStays", "a\r\r\nb", "\r\n", {"a\r", "b"}, true},
                    SplitCase{"OnlyCrIsOneLine", "\r\r\r", "\n", {"\r\r\r"}, true},
                    SplitCase{"OnlyLineEnds", "\n\r\n\n", "\r\n", {"", "", "", ""}, false}),
    CaseName());

// With no elements there is nothing to put a line end between, so the result is empty rather than
// a lone line end.
TEST(LineModel, JoinOfNoLinesIsEmpty) { EXPECT_EQ(joinLines({}, "\r\n"), ""); }

}  // namespace
}  // namespace k31::netzwerk
