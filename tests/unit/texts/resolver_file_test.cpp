/*
 * Checks reading and rewriting of nameserver lines in a resolver-style text. parseNameservers
 * returns the server word of each matching line in file order, duplicates included. applyDNS puts
 * the new list where the first matching line was, drops the other matching lines and keeps every
 * other line, commented ones included. Line ends follow the same rule as the line model: CR LF
 * throughout once any CR LF appears.
 */
#include "netzwerk/texts/resolver_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace k31::netzwerk {
namespace {

using testing_support::CaseName;

using Servers = std::vector<std::string>;

// The commented server is neither read nor touched. The new servers take the place of the first
// live line and the second live line disappears, which leaves the comment right after the new
// servers.
TEST(ResolverExample, CrLfFileWithCommentedServer) {
  const std::string before =
      "search lan\r\nnameserver 192.168.1.1\r\n#nameserver 9.9.9.9\r\nnameserver 192.168.1.2\r\n"
      "options timeout:2\r\n";
  EXPECT_EQ(parseNameservers(before), (Servers{"192.168.1.1", "192.168.1.2"}));
  EXPECT_EQ(applyDNS(before, {"8.8.8.8", "8.8.4.4"}),
            "search lan\r\nnameserver 8.8.8.8\r\nnameserver 8.8.4.4\r\n#nameserver 9.9.9.9\r\n"
            "options timeout:2\r\n");
}

struct ParseCase {
  const char* name;
  std::string text;
  Servers expected;
};

class ParseNameservers : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseNameservers, ReadsServersInFileOrder) {
  EXPECT_EQ(parseNameservers(GetParam().text), GetParam().expected);
}

// A matching line has optional leading blanks, the lowercase keyword, at least one blank or tab,
// then the server as a run of non-blank bytes. Whatever follows the server is ignored. A vertical
// tab is not a separator, so it neither splits keyword from server nor ends the server, while a CR
// does end it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNameservers,
    testing::Values(
        ParseCase{"EmptyText", "", {}},
        ParseCase{
            "LeadingBlanksAndTab", "  nameserver\t1.1.1.1\n\tnameserver  2.2.2.2", {"1.1.1.1", "2.2.2.2"}},
        ParseCase{"TrailingCommentIgnored", "nameserver 1.1.1.1 # office\n", {"1.1.1.1"}},
        ParseCase{"Ipv6ServerReadAsText", "nameserver fe80::1%eth0\n", {"fe80::1%eth0"}},
        ParseCase{"DuplicatesAllRead",
                  "nameserver a\nnameserver a\nnameserver a\nnameserver a\n",
                  {"a", "a", "a", "a"}},
        ParseCase{"NonMatchingForms",
                  "#nameserver 1.1.1.1\n# nameserver 1.1.1.2\nNameserver 1.1.1.3\nnameserver   \n"
                  "nameserver1.1.1.4\nx nameserver 1.1.1.5\nnameserver\n",
                  {}},
        ParseCase{"CrEndsServer", "nameserver 1.1.1.1\r\r\nnameserver 2.2.2.2\r", {"1.1.1.1", "2.2.2.2"}},
        ParseCase{
            "VerticalTabIsNoPatternWhiteSpace", "nameserver\v1.1.1.1\nnameserver 2.2\v2.2\n", {"2.2\v2.2"}}),
    CaseName());

struct ApplyCase {
  const char* name;
  std::string text;
  Servers servers;
  std::string expected;
};

class ApplyDNS : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyDNS, ReplacesNameserverLines) {
  EXPECT_EQ(applyDNS(GetParam().text, GetParam().servers), GetParam().expected);
}

// In every case here the output ends with a line end, LF unless the input holds a CR LF. With no
// matching line the servers go after everything else. For example, 'search lan\n\n\n' splits into
// search lan, two empty lines and a final empty element, so the server lands after both empty
// lines. An empty list only deletes the matching lines, and a line made of CRs is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyDNS,
    testing::Values(
        ApplyCase{
            "EmptyTextGetsLfLines", "", {"8.8.8.8", "1.1.1.1"}, "nameserver 8.8.8.8\nnameserver 1.1.1.1\n"},
        ApplyCase{"NoNameserverAppendsAtEnd",
                  "domain lan\nsearch lan\n",
                  {"8.8.8.8"},
                  "domain lan\nsearch lan\nnameserver 8.8.8.8\n"},
        ApplyCase{"LastLineWithoutLineEnd",
                  "search lan\nnameserver 1.1.1.1",
                  {"8.8.8.8", "9.9.9.9"},
                  "search lan\nnameserver 8.8.8.8\nnameserver 9.9.9.9\n"},
        ApplyCase{"IndentedReplacedCommentedKept",
                  "#nameserver 1.1.1.1\n  nameserver 2.2.2.2\n",
                  {"8.8.8.8"},
                  "#nameserver 1.1.1.1\nnameserver 8.8.8.8\n"},
        ApplyCase{"FirstReplacedLaterDroppedBetweenKept",
                  "nameserver 1.1.1.1\noptions a\nnameserver 2.2.2.2\n# x\nnameserver 3.3.3.3\nsearch b\n",
                  {"8.8.8.8"},
                  "nameserver 8.8.8.8\noptions a\n# x\nsearch b\n"},
        ApplyCase{"EmptyListRemovesAll",
                  "nameserver 1.1.1.1\nsearch lan\nnameserver 2.2.2.2\n",
                  {},
                  "search lan\n"},
        ApplyCase{"SomeCrLfMakesAllCrLf",
                  "search lan\r\nnameserver 1.1.1.1\noptions a",
                  {"8.8.8.8"},
                  "search lan\r\nnameserver 8.8.8.8\r\noptions a\r\n"},
        ApplyCase{"EmptyLinesAtEndComeBeforeAppended",
                  "search lan\n\n\n",
                  {"8.8.8.8"},
                  "search lan\n\n\nnameserver 8.8.8.8\n"},
        ApplyCase{"EmptyLineBeforeFinalLineEndStays",
                  "nameserver 1.1.1.1\n\n",
                  {"8.8.8.8"},
                  "nameserver 8.8.8.8\n\n"},
        ApplyCase{"OnlyLineEndText", "\n", {"8.8.8.8"}, "\nnameserver 8.8.8.8\n"},
        ApplyCase{"OnlyCrText", "\r\r", {"8.8.8.8"}, "\r\r\nnameserver 8.8.8.8\n"},
        ApplyCase{"ServerTextUnchanged", "", {"fe80::1%eth0"}, "nameserver fe80::1%eth0\n"}),
    CaseName());

}  // namespace
}  // namespace k31::netzwerk
