/*
 * Feeds the text parsers extreme input: megabyte-long values and lines, NUL bytes, invalid UTF-8,
 * a file of only carriage returns and files of 100000 lines. findEth0Block reads the eth0 block
 * from lines produced by splitLines, and applyChanges rewrites that block in a whole file.
 * parseNameservers and applyDNS read and rewrite nameserver lines. The expectations show that such
 * bytes are kept as ordinary characters and that lines outside the edited parts pass through
 * unchanged.
 */
#include <gtest/gtest.h>

#include "netzwerk/texts/input_checks.h"
#include "netzwerk/texts/interfaces_file.h"
#include "netzwerk/texts/line_model.h"
#include "netzwerk/texts/resolver_file.h"
#include "netzwerk/texts/unicode_text.h"

namespace k31::netzwerk {
namespace {

using namespace std::string_literals;

// One value of 2^20 'x' characters, shared by the tests.
const std::string kMegabyte(1 << 20, 'x');

TEST(HostileInput, MegabyteValueReadAndReplaced) {
  std::string text = "iface eth0 inet static\n\taddress " + kMegabyte + " \t\n\tnetmask 255.0.0.0\n";
  Result<Eth0Block> block = findEth0Block(splitLines(text));
  ASSERT_TRUE(block);
  // The blank and tab after the value are trimmed while the megabyte itself is kept. end 3 is one
  // past the block's last line.
  EXPECT_EQ(block->settings.Address, kMegabyte);
  EXPECT_EQ(block->end, 3u);

  Result<std::string> changed = applyChanges(text, NetSettings{"static", "1.2.3.4", "", "", ""});
  ASSERT_TRUE(changed);
  // Settings left empty drop their lines, so the netmask line disappears.
  EXPECT_EQ(*changed, "iface eth0 inet static\n\taddress 1.2.3.4\n");
}

TEST(HostileInput, MegabyteLinesOutsidePassThrough) {
  std::string text = "#" + kMegabyte + "\niface eth0 inet dhcp\n" + kMegabyte + "\r";
  Result<std::string> changed = applyChanges(text, NetSettings{"dhcp", "", "", "", ""});
  ASSERT_TRUE(changed);
  // Unchanged settings leave the text identical byte for byte, including the last line that ends
  // in a lone CR.
  EXPECT_EQ(*changed, text);

  std::string resolver = "nameserver " + kMegabyte + "\n" + kMegabyte + "\n";
  EXPECT_EQ(parseNameservers(resolver), std::vector<std::string>{kMegabyte});
  // The first nameserver line is replaced, and the megabyte line that is not a nameserver line
  // stays.
  EXPECT_EQ(applyDNS(resolver, {"8.8.8.8"}), "nameserver 8.8.8.8\n" + kMegabyte + "\n");
}

TEST(HostileInput, MegabyteEntriesRefused) {
  std::string digits(1 << 20, '1');
  // A million digits are not read as a prefix, so the text comes back unchanged.
  EXPECT_EQ(NormalizeNetmask(digits), digits);
  EXPECT_FALSE(parseIPv4(digits));
  EXPECT_FALSE(parseIPv4(std::string(1 << 20, ':')));
  EXPECT_FALSE(parseIPv4("::ffff:" + std::string(1 << 20, '0')));
  std::vector<std::string> messages = validateDNS(kMegabyte);
  ASSERT_EQ(messages.size(), 1u);
  // The whole entry is quoted without shortening: the message length is the entry length plus the
  // length of the template.
  EXPECT_EQ(messages[0].size(), kMegabyte.size() + "DNS-Server \"\" ist ungültig."s.size());
}

TEST(HostileInput, NulBytesAreOrdinaryCharacters) {
  std::string text = "\0\n iface eth0 inet static\0\n\taddress 1.2\0.3.4\0 \n\0nameserver 1.1.1.1\n"s;
  Result<Eth0Block> block = findEth0Block(splitLines(text));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->settings.Address, "1.2\0.3.4\0"s);
  EXPECT_EQ(block->end, 3u);

  std::string resolver = "nameserver 1.1.1.1\0x\n\0nameserver 2.2.2.2\n"s;
  // A line starting with NUL is not a nameserver line, so only the first entry counts, with its
  // NUL.
  EXPECT_EQ(parseNameservers(resolver), std::vector<std::string>{"1.1.1.1\0x"s});
  EXPECT_EQ(applyDNS(resolver, {"\0"s}), "nameserver \0\n\0nameserver 2.2.2.2\n"s);
  // A NUL after an address makes the address invalid.
  EXPECT_EQ(validateStatic(NetSettings{"static", "1.2.3.4\0"s, "255.0.0.0", "", ""}),
            std::vector<std::string>{"IP-Adresse ist ungültig."});
}

TEST(HostileInput, InvalidUtf8PassesThroughAndIsQuoted) {
  std::string text =
      "\xff\xfe\n\xc3(iface eth0 inet static\niface eth0 inet static\n\taddress \xc0\xaf\xed\xa0\x80\n";
  Result<Eth0Block> block = findEth0Block(splitLines(text));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->start, 2u);
  EXPECT_EQ(block->settings.Address, "\xc0\xaf\xed\xa0\x80");
  Result<std::string> changed = applyChanges(text, block->settings);
  ASSERT_TRUE(changed);
  // Applying the settings just read gives back the input exactly.
  EXPECT_EQ(*changed, text);
  EXPECT_EQ(validateDNS("\xc0\xaf"), std::vector<std::string>{R"(DNS-Server "\xc0\xaf" ist ungültig.)"});
  // Only the leading two-byte sequence is trimmed; the lone trailing byte stays.
  EXPECT_EQ(trimSpace("\xc2\xa0\xc2"), "\xc2");
}

TEST(HostileInput, FileOfOnlyCarriageReturns) {
  std::string text(100000, '\r');
  // With no LF in the text there is no iface line, so applyChanges fails.
  Result<std::string> changed = applyChanges(text, NetSettings{"static", "1.2.3.4", "", "", ""});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message,
            "In der Konfiguration wurde keine Zeile 'iface eth0 inet ...' gefunden.");
  EXPECT_TRUE(parseNameservers(text).empty());
  // The text does not end in LF, so one is added before the new nameserver line.
  EXPECT_EQ(applyDNS(text, {"8.8.8.8"}), text + "\nnameserver 8.8.8.8\n");
}

TEST(HostileInput, HundredThousandLines) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "address 10.0.0." + std::to_string(i % 250) + "\r\n";
  text += "iface eth0 inet static\r\n";
  for (int i = 0; i < 100000; ++i) text += "#\tgateway 10.0.0." + std::to_string(i % 250) + "\r\n";
  Result<Eth0Block> block = findEth0Block(splitLines(text));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->start, 100000u);
  EXPECT_EQ(block->end, 200001u);
  // The last of these lines has i = 99999, and 99999 % 250 = 249, so the value kept is the one
  // from the last gateway line.
  EXPECT_EQ(block->settings.Gateway, "10.0.0.249");

  Result<std::string> changed = applyChanges(text, NetSettings{"dhcp", "", "", "", ""});
  ASSERT_TRUE(changed);
  // Switching to dhcp keeps everything before iface and replaces the block with one line that
  // keeps the CR LF end.
  EXPECT_EQ(*changed, text.substr(0, text.find("iface")) + "iface eth0 inet dhcp\r\n");

  std::string resolver;
  // Even i gives a search line and odd i a nameserver line, 50000 of each.
  for (int i = 0; i < 100000; ++i) resolver += i % 2 ? "nameserver 10.0.0.1\n" : "search lan\n";
  std::string expected;
  for (int i = 0; i < 50000; ++i) expected += i == 0 ? "search lan\nnameserver 8.8.8.8\n" : "search lan\n";
  EXPECT_EQ(parseNameservers(resolver).size(), 50000u);
  EXPECT_EQ(applyDNS(resolver, {"8.8.8.8"}), expected);
}

}  // namespace
}  // namespace k31::netzwerk
