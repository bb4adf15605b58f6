/*
 * Checks how eth0 settings are read from and written back into an interfaces-style text.
 * findEth0Block works on the lines from splitLines and reports the settings of the first matching
 * 'iface eth0 inet' stanza together with its line range. applyChanges takes the whole text,
 * rewrites only that stanza and returns the new text. The example tests take one file through a
 * DHCP save and then a static save. The tables pin down the reading and writing rules case by
 * case, and the last tests check the two error messages.
 */
#include "netzwerk/texts/interfaces_file.h"

#include <gtest/gtest.h>

#include "netzwerk/texts/line_model.h"
#include "test_support.h"

namespace k31::netzwerk {
namespace {

using testing_support::CaseName;

using namespace std::string_literals;

// Both functions must give this message when no line reads as 'iface eth0 inet <method>'. It is
// compared byte for byte, so it must match the library's text exactly.
constexpr char kNotFound[] = "In der Konfiguration wurde keine Zeile 'iface eth0 inet ...' gefunden.";

// Builds a settings record from the four given values and leaves the fifth member empty. Every
// expectation in this file therefore compares against an empty fifth field.
NetSettings settings(std::string mode, std::string address, std::string netmask, std::string gateway) {
  return NetSettings{std::move(mode), std::move(address), std::move(netmask), std::move(gateway), ""};
}

const std::string kBefore =
    "auto eth0\n"
    "iface eth0 inet static\n"
    "\taddress 192.168.1.50\n"
    "\tnetmask 255.255.255.0\n"
    "\tgateway 192.168.1.1\n"
    "\tdns-nameservers 192.168.1.1\n"
    "\n"
    "auto wlan0\n";
// This is what applyChanges gives for kBefore with mode dhcp and no gateway. The method word
// becomes dhcp and address and netmask stay as '#\t' lines. The gateway line goes because the
// gateway is empty, and the dns-nameservers line goes as in DnsLinesDroppedLaterLinesKept.
const std::string kAfterDhcp =
    "auto eth0\n"
    "iface eth0 inet dhcp\n"
    "#\taddress 192.168.1.50\n"
    "#\tnetmask 255.255.255.0\n"
    "\n"
    "auto wlan0\n";
// This is the result of saving kAfterDhcp as static. The commented lines become plain tab-indented
// lines in the order address, netmask, gateway, and everything after the stanza is kept.
const std::string kAfterStatic =
    "auto eth0\n"
    "iface eth0 inet static\n"
    "\taddress 10.0.0.20\n"
    "\tnetmask 255.255.0.0\n"
    "\tgateway 10.0.0.1\n"
    "\n"
    "auto wlan0\n";

// Both saves run on the same text, so the second call must accept the commented dhcp form that the
// first call wrote.
TEST(InterfacesExample, SavingDhcpThenStatic) {
  Result<std::string> dhcp = applyChanges(kBefore, settings("dhcp", "192.168.1.50", "255.255.255.0", ""));
  ASSERT_TRUE(dhcp) << dhcp.error().message;
  EXPECT_EQ(*dhcp, kAfterDhcp);
  Result<std::string> static_ =
      applyChanges(*dhcp, settings("static", "10.0.0.20", "255.255.0.0", "10.0.0.1"));
  ASSERT_TRUE(static_) << static_.error().message;
  EXPECT_EQ(*static_, kAfterStatic);
}

TEST(InterfacesExample, ReadingBeforeAndAfterDhcp) {
  Result<Eth0Block> before = findEth0Block(splitLines(kBefore));
  ASSERT_TRUE(before);
  EXPECT_EQ(before->settings, settings("static", "192.168.1.50", "255.255.255.0", "192.168.1.1"));
  EXPECT_EQ(before->start, 1u);
  EXPECT_EQ(before->end, 6u);

  Result<Eth0Block> dhcp = findEth0Block(splitLines(kAfterDhcp));
  ASSERT_TRUE(dhcp);
  EXPECT_EQ(dhcp->settings, settings("dhcp", "192.168.1.50", "255.255.255.0", ""));
  EXPECT_EQ(dhcp->start, 1u);
  EXPECT_EQ(dhcp->end, 4u);
}

// Holds one reading case: the text, the settings expected from it and the stanza's line range.
// start is the index of the iface line and end is one past the last line read.
struct ReadCase {
  const char* name;
  std::string text;
  NetSettings expected;
  std::size_t start, end;
};

class FindEth0Block : public testing::TestWithParam<ReadCase> {};

// Every case here must find a stanza. A failed lookup prints the library's message before the case
// stops.
TEST_P(FindEth0Block, ReadsStanza) {
  const ReadCase& c = GetParam();
  Result<Eth0Block> block = findEth0Block(splitLines(c.text));
  ASSERT_TRUE(block) << block.error().message;
  EXPECT_EQ(block->settings, c.expected);
  EXPECT_EQ(block->start, c.start);
  EXPECT_EQ(block->end, c.end);
}

// Keywords match in any case and may be separated by blanks, form feed included. Any method other
// than static reads as dhcp, and a method word with extra letters or non-ASCII bytes is not
// static. The stanza ends at an empty line, another option, a doubled '#', or a key with nothing
// or one blank after it. For the same key the later line wins, commented or not. Only the first
// eth0 stanza is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindEth0Block,
    testing::Values(
        ReadCase{"UpperCaseAndLeadingBlanks", "  IFACE eth0 INET Static\n\tAddress 1.2.3.4\n",
                 settings("static", "1.2.3.4", "", ""), 0, 2},
        ReadCase{"ManualReadsAsDhcp", "iface eth0 inet manual\n", settings("dhcp", "", "", ""), 0, 1},
        ReadCase{"LoopbackReadsAsDhcp", "iface eth0 inet loopback", settings("dhcp", "", "", ""), 0, 1},
        ReadCase{"MethodIsWholeWordRun", "iface eth0 inet statics\n", settings("dhcp", "", "", ""), 0, 1},
        ReadCase{"RestAfterMethodIgnored", "iface\teth0\t inet static # main port\n",
                 settings("static", "", "", ""), 0, 1},
        ReadCase{"WordCharactersAreAscii", "iface eth0 inet st\xc3\xa4tic\n", settings("dhcp", "", "", ""), 0,
                 1},
        ReadCase{"FormFeedIsPatternWhiteSpace", "iface\feth0 inet static\n", settings("static", "", "", ""),
                 0, 1},
        ReadCase{"OnlyFirstEth0StanzaRead",
                 "iface eth0 inet dhcp\n address 1.1.1.1\niface eth0 inet static\n address 2.2.2.2\n",
                 settings("dhcp", "1.1.1.1", "", ""), 0, 2},
        ReadCase{"EmptyLineEndsStanza", "iface eth0 inet static\n\n\taddress 1.2.3.4\n",
                 settings("static", "", "", ""), 0, 1},
        ReadCase{"TrailingCommentBelongsToValue", "iface eth0 inet static\naddress 192.168.1.50 # office  \n",
                 settings("static", "192.168.1.50 # office", "", ""), 0, 2},
        ReadCase{"LaterCommentedLineWins", "iface eth0 inet static\naddress 10.2.2.2\n#address 10.1.1.1\n",
                 settings("static", "10.1.1.1", "", ""), 0, 3},
        ReadCase{"LaterPlainLineWins", "iface eth0 inet static\n#address 10.1.1.1\naddress 10.2.2.2\n",
                 settings("static", "10.2.2.2", "", ""), 0, 3},
        ReadCase{"CommentFormsAllCount",
                 "iface eth0 inet static\n#\taddress 1.1.1.1\n  # netmask 255.0.0.0\n#gateway 1.1.1.9\n",
                 settings("static", "1.1.1.1", "255.0.0.0", "1.1.1.9"), 0, 4},
        ReadCase{"TwoHashSignsEndStanza", "iface eth0 inet static\n##address 1.1.1.1\n",
                 settings("static", "", "", ""), 0, 1},
        ReadCase{"KeyAloneEndsStanza", "iface eth0 inet static\naddress\naddress 1.1.1.1\n",
                 settings("static", "", "", ""), 0, 1},
        ReadCase{"KeyAndBlankEndsStanza", "iface eth0 inet static\naddress \naddress 1.1.1.1\n",
                 settings("static", "", "", ""), 0, 1},
        ReadCase{"TwoBlanksAfterKeyGiveBlankValue", "iface eth0 inet static\naddress  \n",
                 settings("static", " ", "", ""), 0, 2},
        ReadCase{"OtherOptionEndsStanza", "iface eth0 inet static\nhwaddress ether 00:11\naddress 1.1.1.1\n",
                 settings("static", "", "", ""), 0, 1},
        ReadCase{"DnsLinesBelongButAreNotRead",
                 "auto lo\niface eth0 inet static\ndns-nameservers 8.8.8.8\ngateway 1.1.1.1\npost-up x\n",
                 settings("static", "", "", "1.1.1.1"), 1, 4},
        ReadCase{"CrLfAndLoneCrAreNotPartOfValue", "iface eth0 inet static\r\n\taddress 1.2.3.4 \r\r\n",
                 settings("static", "1.2.3.4", "", ""), 0, 2},
        ReadCase{"AnyBytesInValue", "iface eth0 inet static\naddress \xff\xfe\0x\x85\n"s,
                 settings("static", "\xff\xfe\0x\x85"s, "", ""), 0, 2}),
    CaseName());

// None of these texts has a line that reads as 'iface eth0 inet <method>'. They cover no iface
// line, a commented one, the inet6 family, an alias name, a missing method, a vertical tab as
// separator, and another interface. applyChanges must then fail with the same message rather than
// return any text.
TEST(FindEth0Block, NotFoundWithoutPlainEth0InetLine) {
  for (const char* text : {"", "auto eth0\n", "#iface eth0 inet static\n", "iface eth0 inet6 static\n",
                           "iface eth0:1 inet static\n", "iface eth0 inet\n", "iface\veth0 inet static\n",
                           "iface wlan0 inet static\n"}) {
    Result<Eth0Block> block = findEth0Block(splitLines(text));
    ASSERT_FALSE(block) << text;
    EXPECT_EQ(block.error().message, kNotFound) << text;
    Result<std::string> changed = applyChanges(text, settings("static", "1.2.3.4", "255.0.0.0", ""));
    ASSERT_FALSE(changed) << text;
    EXPECT_EQ(changed.error().message, kNotFound) << text;
  }
}

// Holds one writing case: the input text, the settings to save and the exact text expected back.
struct WriteCase {
  const char* name;
  std::string text;
  NetSettings settings;
  std::string expected;
};

class ApplyChanges : public testing::TestWithParam<WriteCase> {};

// The whole output is compared, so any change outside the stanza, in the line ends or in the final
// line end shows up as a failure.
TEST_P(ApplyChanges, RewritesOnlyTheStanza) {
  const WriteCase& c = GetParam();
  Result<std::string> changed = applyChanges(c.text, c.settings);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, c.expected);
}

// Only the exact mode 'static' writes the static form. Any other mode writes dhcp and keeps each
// non-empty value as a '#\t' comment. Fields go out in the order address, netmask, gateway, and
// empty ones are left out. Values are written byte for byte. The old stanza lines, dns-nameservers
// included, are replaced and all other lines are kept. One CR LF in the text makes every line end
// CR LF, and a missing final line end stays missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyChanges,
    testing::Values(
        WriteCase{"CapitalStaticWritesDhcpForm", "iface eth0 inet static\n",
                  settings("Static", "1.2.3.4", "", ""), "iface eth0 inet dhcp\n#\taddress 1.2.3.4\n"},
        WriteCase{"AllEmptyDhcpIsIfaceLineAlone", "a\niface eth0 inet static\n address 1.1.1.1\nb\n",
                  settings("dhcp", "", "", ""), "a\niface eth0 inet dhcp\nb\n"},
        WriteCase{"FixedOrderAndOnlyGivenFields", "iface eth0 inet dhcp\n",
                  settings("static", "", "8.0.0.0", "1.1.1.1"),
                  "iface eth0 inet static\n\tnetmask 8.0.0.0\n\tgateway 1.1.1.1\n"},
        WriteCase{"SecondEth0StanzaStays", "iface eth0 inet dhcp\niface eth0 inet static\n address 2.2.2.2\n",
                  settings("static", "1.1.1.1", "", ""),
                  "iface eth0 inet static\n\taddress 1.1.1.1\niface eth0 inet static\n address 2.2.2.2\n"},
        WriteCase{"OptionsAfterEmptyLineStay", "iface eth0 inet static\n\n\taddress 9.9.9.9\n",
                  settings("static", "1.1.1.1", "", ""),
                  "iface eth0 inet static\n\taddress 1.1.1.1\n\n\taddress 9.9.9.9\n"},
        WriteCase{"DnsLinesDroppedLaterLinesKept",
                  "iface eth0 inet static\n dns-nameservers 8.8.8.8\n#address 3.3.3.3\n\n# end\n",
                  settings("static", "1.1.1.1", "", ""),
                  "iface eth0 inet static\n\taddress 1.1.1.1\n\n# end\n"},
        WriteCase{"ValuesWrittenUnchanged", "iface eth0 inet static\n",
                  settings("dhcp", " x # y", "\xff", "\t"),
                  "iface eth0 inet dhcp\n#\taddress  x # y\n#\tnetmask \xff\n#\tgateway \t\n"},
        WriteCase{"CrLfTextKeepsCrLf", "auto eth0\r\niface eth0 inet dhcp\r\n\r\n",
                  settings("static", "1.1.1.1", "", ""),
                  "auto eth0\r\niface eth0 inet static\r\n\taddress 1.1.1.1\r\n\r\n"},
        WriteCase{"OneCrLfMakesAllCrLf", "a\nb\r\niface eth0 inet dhcp\nc\n", settings("dhcp", "", "", ""),
                  "a\r\nb\r\niface eth0 inet dhcp\r\nc\r\n"},
        WriteCase{"LoneCrLinesPassThrough", "\r\n\r\r\niface eth0 inet dhcp\r\n",
                  settings("dhcp", "", "", ""), "\r\n\r\r\niface eth0 inet dhcp\r\n"},
        WriteCase{"NoFinalLineEndStaysWithoutOne", "x\niface eth0 inet dhcp\n#\taddress 1.1.1.1",
                  settings("static", "2.2.2.2", "255.0.0.0", ""),
                  "x\niface eth0 inet static\n\taddress 2.2.2.2\n\tnetmask 255.0.0.0"},
        WriteCase{"NoFinalLineEndIfaceLast", "iface eth0 inet static", settings("dhcp", "", "", ""),
                  "iface eth0 inet dhcp"},
        WriteCase{"EmptyLinesAtEndStay", "iface eth0 inet dhcp\n\n\n", settings("static", "1.1.1.1", "", ""),
                  "iface eth0 inet static\n\taddress 1.1.1.1\n\n\n"},
        WriteCase{"SameStanzaGivesSameBytes", kAfterStatic,
                  settings("static", "10.0.0.20", "255.255.0.0", "10.0.0.1"), kAfterStatic}),
    CaseName());

// A CR or LF in address, netmask or gateway is refused in both modes. Otherwise the written value,
// plain or commented, would break into extra lines of the file.
TEST(ApplyChanges, RefusesLineBreakInValueInEitherForm) {
  const std::string text = "iface eth0 inet static\n\taddress 1.1.1.1\n";
  for (const NetSettings& s :
       {settings("static", "1.1.1.1\n", "", ""), settings("dhcp", "", "255.0.0.0\r", ""),
        settings("dhcp", "", "", "1.1.1.1\nauto wlan0"),
        settings("static", "1.1.1.1", "255.0.0.0", "a\r\nb")}) {
    Result<std::string> changed = applyChanges(text, s);
    ASSERT_FALSE(changed) << s.Address << s.Netmask << s.Gateway;
    EXPECT_EQ(changed.error().message,
              "IP-Adresse, Netzmaske und Gateway dürfen keinen Zeilenumbruch enthalten.");
  }
}

}  // namespace
}  // namespace k31::netzwerk
