/*
 * Table-driven checks of the input helpers behind the network form. NormalizeNetmask turns a
 * prefix length into a dotted mask, and NormalizeDNS turns a separated list into one
 * blank-separated line. parseIPv4 accepts only strict dotted IPv4 or IPv4-mapped IPv6 text.
 * validateStatic and validateDNS return German messages in a fixed order. The last test ties
 * NormalizeDNS to validateDNS and shows that a list normalized for the form passes validation.
 */
#include "netzwerk/texts/input_checks.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace k31::netzwerk {
namespace {

using testing_support::CaseName;

using namespace std::string_literals;
using Messages = std::vector<std::string>;

// name becomes the name of the instantiated test; input goes into the function and expected is its
// exact result.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

class NormalizeNetmaskTable : public testing::TestWithParam<TextCase> {};

// The comparison is exact, so any trimming, collapsing or leftover characters must match the
// table.
TEST_P(NormalizeNetmaskTable, Normalizes) {
  EXPECT_EQ(NormalizeNetmask(GetParam().input), GetParam().expected);
}

// A prefix from 0 to 32, after at most one slash and with a plus sign (or minus with zero),
// becomes a mask. For 20 the mask holds 8 + 8 + 4 one bits, so the third octet is 11110000 = 240,
// and "007" reads as 7, giving 11111110 = 254. Anything else comes back trimmed but otherwise as
// typed, as "//24", "/ 24" and "/33" show.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeNetmaskTable,
    testing::Values(TextCase{"Prefix24", "24", "255.255.255.0"},
                    TextCase{"SlashPrefix20", "/20", "255.255.240.0"},
                    TextCase{"BlanksAround", "  /8 ", "255.0.0.0"},
                    TextCase{"UnicodeBlanksAround", "\u00a0/16\u3000", "255.255.0.0"},
                    TextCase{"PlusSign", "+16", "255.255.0.0"}, TextCase{"Zero", "0", "0.0.0.0"},
                    TextCase{"SlashZero", "/0", "0.0.0.0"}, TextCase{"MinusZero", "-0", "0.0.0.0"},
                    TextCase{"LeadingZeros", "007", "254.0.0.0"}, TextCase{"Prefix1", "1", "128.0.0.0"},
                    TextCase{"Prefix9", "/9", "255.128.0.0"}, TextCase{"Prefix31", "31", "255.255.255.254"},
                    TextCase{"Prefix32", "32", "255.255.255.255"}, TextCase{"Above32Unchanged", "/33", "/33"},
                    TextCase{"NegativeUnchanged", "-1", "-1"},
                    TextCase{"HugeUnchanged", "99999999999999999999999", "99999999999999999999999"},
                    TextCase{"DottedUnchanged", " 255.255.255.0 ", "255.255.255.0"},
                    TextCase{"OnlyOneSlashRemoved", "//24", "//24"},
                    TextCase{"BlankAfterSlashKept", "/ 24", "/ 24"}, TextCase{"SignAlone", "/+", "/+"},
                    TextCase{"SlashAlone", "/", "/"}, TextCase{"Empty", "", ""}),
    CaseName());

class NormalizeDNSTable : public testing::TestWithParam<TextCase> {};

TEST_P(NormalizeDNSTable, Normalizes) { EXPECT_EQ(NormalizeDNS(GetParam().input), GetParam().expected); }

// Commas, semicolons, blanks and tabs are separators. Runs of them collapse to one blank and both
// ends are trimmed, while line ends and other white space stay as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeDNSTable,
    testing::Values(TextCase{"CommaSemicolonBlank", "8.8.8.8,8.8.4.4; 1.1.1.1", "8.8.8.8 8.8.4.4 1.1.1.1"},
                    TextCase{"SeparatorsAtBothEnds", " ,;\t8.8.8.8\t;, ", "8.8.8.8"},
                    TextCase{"OnlySeparators", ",, ;\t", ""},
                    TextCase{"LineEndsAreNoSeparators", "a\nb\r\n", "a\nb\r\n"},
                    TextCase{"OtherWhiteSpaceKept", "a\u00a0b", "a\u00a0b"}, TextCase{"Empty", "", ""}),
    CaseName());

struct AddressCase {
  const char* name;
  std::string text;
  // nullopt means the text must be refused.
  std::optional<IPv4> expected;
};

class ParseIPv4Table : public testing::TestWithParam<AddressCase> {};

// The whole IPv4 value is compared, so each accepted form must yield the same four octets.
TEST_P(ParseIPv4Table, AcceptsOnlyStrictIPv4) { EXPECT_EQ(parseIPv4(GetParam().text), GetParam().expected); }

// The address every accepted form below must produce.
constexpr IPv4 kHost{192, 168, 1, 10};

// In the hex tail c0a8:10a, c0 = 192, a8 = 168, 01 = 1 and 0a = 10, which is kHost. A :: stands
// for one or more zero groups so that the total is eight groups, with a dotted tail counting as
// two.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseIPv4Table,
    testing::Values(AddressCase{"Dotted", "192.168.1.10", kHost},
                    AddressCase{"BlanksAround", " \t192.168.1.10 \n", kHost},
                    AddressCase{"UnicodeBlanksAround", "\u00a0192.168.1.10\u2003", kHost},
                    AddressCase{"AllZero", "0.0.0.0", IPv4{0, 0, 0, 0}},
                    AddressCase{"AllOnes", "255.255.255.255", IPv4{255, 255, 255, 255}},
                    AddressCase{"MappedDottedTail", "::ffff:192.168.1.10", kHost},
                    AddressCase{"MappedHexTail", "::ffff:c0a8:10a", kHost},
                    AddressCase{"MappedUpperCaseLeadingZeros", "::FFFF:C0A8:010A", kHost},
                    AddressCase{"MappedFullForm", "0:0:0:0:0:ffff:c0a8:10a", kHost},
                    AddressCase{"MappedFullFormDottedTail", "0000:0000:0000:0000:0000:ffff:192.168.1.10",
                                kHost},
                    AddressCase{"MappedEllipsisInside", "0:0::ffff:192.168.1.10", kHost},
                    AddressCase{"MappedEllipsisForOneGroup", "0:0:0:0::ffff:c0a8:10a", kHost},
                    AddressCase{"MappedZeroAddress", "::ffff:0.0.0.0", IPv4{0, 0, 0, 0}}),
    CaseName());

// Dotted forms are refused for leading zeros, wrong field counts, signs, hex, blanks, NUL or
// full-width digits. Every IPv6 text other than the ffff-mapped form is refused, as are zones and
// brackets. Group counts are strict: 5 zeros + ffff + 2 groups already make 8, so a trailing ::
// covers nothing and fails; 6 + 1 + 2 for a dotted tail gives 9 and also fails.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseIPv4Table,
    testing::Values(
        AddressCase{"LeadingZeros", "192.168.001.010", std::nullopt},
        AddressCase{"LeadingZeroSingleField", "01.2.3.4", std::nullopt},
        AddressCase{"ThreeFields", "192.168.1", std::nullopt},
        AddressCase{"FieldAbove255", "192.168.1.256", std::nullopt},
        AddressCase{"FiveFields", "1.2.3.4.5", std::nullopt},
        AddressCase{"FourDigits", "1.2.3.0004", std::nullopt},
        AddressCase{"EmptyField", "1..3.4", std::nullopt},
        AddressCase{"TrailingDot", "1.2.3.4.", std::nullopt}, AddressCase{"Sign", "+1.2.3.4", std::nullopt},
        AddressCase{"HexField", "0x1.2.3.4", std::nullopt},
        AddressCase{"InnerBlank", "1.2.3. 4", std::nullopt}, AddressCase{"Nul", "1.2.3.4\0"s, std::nullopt},
        AddressCase{"FullWidthDigits", "\uff11.2.3.4", std::nullopt},
        AddressCase{"Loopback6", "::1", std::nullopt}, AddressCase{"LinkLocal6", "fe80::1", std::nullopt},
        AddressCase{"Unspecified6", "::", std::nullopt},
        AddressCase{"Compatible6", "::192.168.1.10", std::nullopt},
        AddressCase{"MappedWithZone", "::ffff:192.168.1.10%eth0", std::nullopt},
        AddressCase{"MappedHexWithZone", "::ffff:c0a8:10a%1", std::nullopt},
        AddressCase{"MappedTailLeadingZero", "::ffff:192.168.01.10", std::nullopt},
        AddressCase{"MappedShortTail", "::ffff:192.168.1", std::nullopt},
        AddressCase{"TailNotLast", "::ffff:1.2.3.4:1", std::nullopt},
        AddressCase{"FiveHexDigits", "::0ffff:c0a8:10a", std::nullopt},
        AddressCase{"TwoEllipses", "::ffff::10a", std::nullopt},
        AddressCase{"TripleColon", ":::ffff:c0a8:10a", std::nullopt},
        AddressCase{"SingleLeadingColon", ":ffff:c0a8:10a", std::nullopt},
        AddressCase{"TrailingColon", "::ffff:c0a8:10a:", std::nullopt},
        AddressCase{"NineGroups", "0:0:0:0:0:0:ffff:c0a8:10a", std::nullopt},
        AddressCase{"EllipsisForNoGroup", "0:0:0:0:0:ffff::c0a8:10a", std::nullopt},
        AddressCase{"TooManyGroupsWithTail", "0:0:0:0:0:0:ffff:192.168.1.10", std::nullopt},
        AddressCase{"SevenGroupsNoEllipsis", "0:0:0:0:ffff:c0a8:10a", std::nullopt},
        AddressCase{"Bracketed", "[::ffff:c0a8:10a]", std::nullopt},
        AddressCase{"HostName", "router.invalid", std::nullopt}, AddressCase{"Empty", "", std::nullopt},
        AddressCase{"Blank", " \u00a0 ", std::nullopt}),
    CaseName());

// address, netmask and gateway are the form values; expected lists the messages in their required
// order.
struct StaticCase {
  const char* name;
  std::string address, netmask, gateway;
  Messages expected;
};

class ValidateStatic : public testing::TestWithParam<StaticCase> {};

TEST_P(ValidateStatic, GivesMessagesInOrder) {
  const StaticCase& c = GetParam();
  EXPECT_EQ(validateStatic(NetSettings{"static", c.address, c.netmask, c.gateway, "1.2.3.4, x"}), c.expected);
}

// Format messages come first, in the order address, netmask, gateway.
const std::string kBadAddress = "IP-Adresse ist ungültig.";
const std::string kBadNetmask = "Netzmaske ist ungültig.";
const std::string kBadGateway = "Standard-Gateway ist ungültig.";
// The checks that follow the format checks give their messages in the order of these constants,
// with the gateway-outside message last.
const std::string kNetOrBroadcast = "Die IP-Adresse ist die Netz- oder Broadcast-Adresse dieses Subnetzes.";
const std::string kNoDeviceAddress = "Die IP-Adresse ist keine gültige Geräteadresse.";
const std::string kGatewayIsAddress = "Gateway und IP-Adresse dürfen nicht gleich sein.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateStatic,
    testing::Values(
        StaticCase{"Valid", "192.168.1.10", "255.255.255.0", "192.168.1.1", {}},
        StaticCase{"ValidWithoutGateway", "192.168.1.10", "255.255.255.0", "", {}},
        StaticCase{"BlankGatewayCountsAsEmpty", "192.168.1.10", "255.255.255.0", " \u00a0\t", {}},
        StaticCase{"MappedFormsAccepted", "::ffff:192.168.1.10", "::ffff:ffff:ff00", "::ffff:c0a8:101", {}},
        StaticCase{"ZeroNetmask", "192.168.1.10", "0.0.0.0", "", {kBadNetmask}},
        StaticCase{"HoleInNetmask", "192.168.1.10", "255.0.255.0", "", {kBadNetmask}},
        StaticCase{"NetmaskNotAnAddress", "192.168.1.10", "/24", "", {kBadNetmask}},
        StaticCase{"Prefix32AllowsAnyAddress", "192.168.1.0", "255.255.255.255", "", {}},
        StaticCase{"Prefix31AllowsNetworkAddress", "192.168.1.0", "255.255.255.254", "", {}},
        StaticCase{"Prefix31AllowsBroadcastAddress", "192.168.1.1", "255.255.255.254", "", {}},
        StaticCase{"Prefix30RefusesNetworkAddress", "192.168.1.4", "255.255.255.252", "", {kNetOrBroadcast}},
        StaticCase{"NetworkAddress", "192.168.1.0", "255.255.255.0", "", {kNetOrBroadcast}},
        StaticCase{"BroadcastAddress", "192.168.1.255", "255.255.255.0", "", {kNetOrBroadcast}},
        StaticCase{
            "ZeroAddressBothMessages", "0.0.0.0", "255.255.255.0", "", {kNetOrBroadcast, kNoDeviceAddress}},
        StaticCase{"LoopbackOnlyDeviceMessage", "127.0.0.1", "255.0.0.0", "", {kNoDeviceAddress}},
        StaticCase{"MulticastLowEdge", "224.0.0.1", "255.255.255.0", "", {kNoDeviceAddress}},
        StaticCase{"MulticastHighEdge", "239.1.1.1", "255.255.255.0", "", {kNoDeviceAddress}},
        StaticCase{"ReservedRangeAllowed", "240.0.0.1", "255.255.255.0", "", {}},
        StaticCase{"LinkLocalAllowed", "169.254.1.1", "255.255.255.0", "", {}},
        StaticCase{"LoopbackWithBadNetmaskStopsEarly", "127.0.0.1", "255.0.255.0", "", {kBadNetmask}},
        StaticCase{"GatewayOutsideNet",
                   "192.168.1.10",
                   "255.255.255.0",
                   "192.168.2.1",
                   {"Das Gateway liegt nicht im Netz 192.168.1.0/24."}},
        StaticCase{"GatewayOutsideOddNet",
                   "10.1.130.5",
                   "255.255.192.0",
                   "10.1.192.1",
                   {"Das Gateway liegt nicht im Netz 10.1.128.0/18."}},
        StaticCase{
            "GatewayEqualsAddress", "192.168.1.10", "255.255.255.0", "192.168.1.10", {kGatewayIsAddress}},
        StaticCase{"BadAddressAndGatewayWithGoodNetmask",
                   "192.168.1",
                   "255.255.255.0",
                   "x",
                   {kBadAddress, kBadGateway}},
        StaticCase{"AllThreeBad", "", "", "1.2.3.04", {kBadAddress, kBadNetmask, kBadGateway}},
        StaticCase{"BadGatewayStillChecksAddress",
                   "192.168.1.0",
                   "255.255.255.0",
                   "::1",
                   {kBadGateway, kNetOrBroadcast}},
        StaticCase{"EveryLaterMessageInOrder",
                   "0.0.0.0",
                   "255.255.255.0",
                   "0.0.0.0",
                   {kNetOrBroadcast, kNoDeviceAddress, kGatewayIsAddress}},
        StaticCase{"DeviceMessageBeforeGatewayMessage",
                   "224.0.0.0",
                   "255.255.255.0",
                   "10.0.0.1",
                   {kNetOrBroadcast, kNoDeviceAddress, "Das Gateway liegt nicht im Netz 224.0.0.0/24."}}),
    CaseName());

struct DnsCase {
  const char* name;
  std::string dns;
  Messages expected;
};

class ValidateDNS : public testing::TestWithParam<DnsCase> {};

// Entries are split at any white space, non-ASCII included. Each invalid entry is reported in
// order, followed by one message when more than three entries are given.
TEST_P(ValidateDNS, GivesMessagesInOrder) { EXPECT_EQ(validateDNS(GetParam().dns), GetParam().expected); }

// Added once after any per-entry messages, whether or not the extra entries are valid.
const std::string kTooMany = "Maximal 3 DNS-Server möglich.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateDNS,
    testing::Values(
        DnsCase{"Empty", "", {}}, DnsCase{"Blank", " \u3000\n", {}},
        DnsCase{"ThreeValid", "8.8.8.8 8.8.4.4 1.1.1.1", {}}, DnsCase{"MappedAccepted", "::ffff:8.8.8.8", {}},
        DnsCase{"SplitAtAnyWhiteSpace", "8.8.8.8\n8.8.4.4\u00a01.1.1.1", {}},
        DnsCase{"FourValidOnlyMaximum", "1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4", {kTooMany}},
        DnsCase{"FourSecondBad", "1.1.1.1 x 3.3.3.3 4.4.4.4", {"DNS-Server \"x\" ist ungültig.", kTooMany}},
        DnsCase{"LeadingZerosQuoted", "008.8.8.8", {"DNS-Server \"008.8.8.8\" ist ungültig."}},
        DnsCase{"EachBadEntryInOrder",
                "b 1.1.1.1 a",
                {"DNS-Server \"b\" ist ungültig.", "DNS-Server \"a\" ist ungültig."}},
        DnsCase{"EntryEscaped",
                "a\"\\\x01\xff\u200b",
                {"DNS-Server \"a\\\"\\\\\\x01\\xff\\u200b\" ist ungültig."}},
        DnsCase{"NonAsciiAsIs", "dns.bücher.invalid", {"DNS-Server \"dns.bücher.invalid\" ist ungültig."}}),
    CaseName());

// The form normalizes comma and semicolon lists first, and that result must pass validation as it
// stands.
TEST(ValidateDNS, NormalizedListFromTheFormIsAccepted) {
  std::string normalized = NormalizeDNS("8.8.8.8, 8.8.4.4; 1.1.1.1");
  EXPECT_EQ(normalized, "8.8.8.8 8.8.4.4 1.1.1.1");
  EXPECT_TRUE(validateDNS(normalized).empty());
}

}  // namespace
}  // namespace k31::netzwerk
