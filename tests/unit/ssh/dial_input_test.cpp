/*
 * Checks address handling before an SSH connection is made. dialledAddress adds port 22 and
 * brackets where needed, and dial refuses a blank host or missing credentials with a German
 * message before anything is contacted.
 */
#include <gtest/gtest.h>

#include "netzwerk/ssh/controller_connection.h"
#include "test_folder.h"

namespace k31::netzwerk {
namespace {

TEST(DialledAddress, BracketsAnyHostWithAColon) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.10.20", "192.168.10.20:22"},
      {"fe80::1", "[fe80::1]:22"},
      {"[fe80::1]", "[[fe80::1]]:22"},
      {"10.0.0.5:2222", "[10.0.0.5:2222]:22"},
      {"controller.local", "controller.local:22"},
  };
  // Any colon leads to brackets. An already bracketed address therefore gets a second pair, and a
  // host with its own port becomes one bracketed name; only port 22 is ever appended.
  for (const auto& [host, address] : cases) EXPECT_EQ(dialledAddress(host), address) << host;
}

TEST(Dial, NothingButWhiteSpaceAsksForTheAddress) {
  TestFolder folder;
  auto access = makeControllerAccess(ServiceAccount{"u", "p"}, folder / "known_hosts");
  // Besides ASCII blanks and line ends, the last entry is a UTF-8 byte string that this test
  // counts as white space.
  for (const char* host : {"", " ", " \t\r\n", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"}) {
    auto connection = dial(host, *access);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message, "Bitte die aktuelle IP-Adresse des Controllers eingeben.");
  }
}

TEST(Dial, WithoutAccountTheMessageSaysWhereItBelongsAndNothingIsDialled) {
  // With both variables cleared and nothing in the folder, the account would have to come from a
  // zugang.conf that does not exist.
  clearVariable(userVariable);
  clearVariable(passwordVariable);
  TestFolder folder;
  auto access = makeControllerAccess(folder.path());
  // The blank-host check comes before the credential check, so a blank entry still asks for the
  // address.
  auto blank = dial("  ", *access);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Bitte die aktuelle IP-Adresse des Controllers eingeben.");

  auto connection = dial("127.0.0.1", *access);
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().message, "Keine Zugangsdaten für den Controller gefunden – bitte " +
                                            (folder / "zugang.conf").string() +
                                            " anlegen (Zeilen user=… und password=…).");
  // No known_hosts file was created, which shows that no attempt reached host-key checking.
  EXPECT_FALSE(std::filesystem::exists(folder / "known_hosts"));
}

}  // namespace
}  // namespace k31::netzwerk
