/*
 * Tests firstQueryValue and splitTarget. Each query case gives the expected value of the parameter
 * "t", or nullopt when no piece yields it. The cases show that pieces split on '&', that name and
 * value are percent-decoded with '+' as a space, that a piece with a broken or cut escape is
 * skipped, and that the first matching piece wins. splitTarget must cut at the first question mark
 * only.
 */
#include "app/request_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace k31::app {
namespace {

struct QueryCase {
  const char* reason;
  std::string query;
  // nullopt means no piece named t; an empty string means a piece named t with no value.
  std::optional<std::string> t;
};

class FirstQueryValue : public testing::TestWithParam<QueryCase> {};

TEST_P(FirstQueryValue, FindsTheFirstDecodedValue) {
  EXPECT_EQ(firstQueryValue(GetParam().query, "t"), GetParam().t);
}

const QueryCase queryCases[] = {
    {"missing", "a=1&b=2", std::nullopt},
    {"empty_query", "", std::nullopt},
    {"only_value", "t=abc", "abc"},
    {"first_of_two_counts", "t=abc&t=def", "abc"},
    {"after_other_parameters", "x=1&&t=abc", "abc"},
    {"name_without_value_is_empty", "t&t=abc", ""},
    {"plus_is_space", "t=a+b", "a b"},
    {"percent_decoded", "t=%61%2Bb%20", "a+b "},
    {"name_percent_decoded", "%74=abc", "abc"},
    {"bad_escape_skips_the_piece", "t=%zz&t=abc", "abc"},
    {"cut_escape_skips_the_piece", "t=ab%2", std::nullopt},
    {"similar_name_is_other_parameter", "tt=abc&T=abc", std::nullopt},
    {"value_keeps_equals_signs", "t=a=b", "a=b"},
};

// Reasons become test names, so each must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FirstQueryValue, testing::ValuesIn(queryCases),
                         [](const auto& named) { return std::string(named.param.reason); });

TEST(SplitTarget, PathEndsAtTheFirstQuestionMark) {
  // Only the first '?' splits, so the second stays inside the query.
  RequestTarget target = splitTarget("/a/b?t=1?x");
  EXPECT_EQ(target.path, "/a/b");
  EXPECT_EQ(target.query, "t=1?x");
  EXPECT_EQ(splitTarget("/api/ping").path, "/api/ping");
  EXPECT_EQ(splitTarget("/api/ping").query, "");
}

}  // namespace
}  // namespace k31::app
