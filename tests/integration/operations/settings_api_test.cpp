/*
 * Tests the program's load and save endpoints against the test controllers through the SettingsApi
 * fixture. They read and write the controller files directly and inspect the controller's command
 * log. The tests cover how stanzas and resolver lines are parsed and written, how errors come
 * back, when backups and restarts happen, and how concurrent requests behave. writesAnything tells
 * read-only command logs from ones that changed something.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "api_fixture.h"

namespace k31::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using json = nlohmann::json;

// Full paths of the two files on the controller. Backup names returned by a save start with these
// plus ".bak_".
const std::string config = "/boot/Tevrane/Network/config";
const std::string dns = "/boot/Tevrane/Network/dns";

json staticSettings(const std::string& address, const std::string& dnsText) {
  return {{"mode", "static"},
          {"address", address},
          {"netmask", "/24"},
          {"gateway", "192.168.1.1"},
          {"dns", dnsText}};
}

// A command counts as a write when it starts with "cp ", "cat > ", "mv " or "nohup ". Plain reads
// such as "cat /boot/…" do not match "cat > ", so a load's log returns false.
bool writesAnything(const std::vector<std::string>& log) {
  for (const auto& command : log) {
    if (command.rfind("cp ", 0) == 0 || command.rfind("cat > ", 0) == 0 || command.rfind("mv ", 0) == 0 ||
        command.rfind("nohup ", 0) == 0)
      return true;
  }
  return false;
}

// The resolver file holds a search line, five active nameservers and one commented out. The answer
// lists only the five active ones, joined by spaces, in file order.
TEST_F(SettingsApi, LoadAnswersTheStanzaAndEveryNameserverOnTheWire) {
  writeHostFile(controllerPath("dns"),
                "search werk.local\nnameserver 1.1.1.1\nnameserver 1.1.1.2\n#nameserver 9.9.9.9\n"
                "nameserver 1.1.1.3\nnameserver 1.1.1.4\nnameserver 1.1.1.5\n");
  // Sent as a raw request, so the token header, the host with surrounding blanks and the exact
  // JSON body are all tested.
  auto reply = program->request("POST", "/api/load", R"({"conn":{"host":" 127.0.0.1 "}})",
                                {{"X-Token", program->token()}});
  EXPECT_EQ(reply.status, 200);
  // Compared byte for byte, so the key order, the dotted netmask and the trailing newline are all
  // part of the contract.
  EXPECT_EQ(reply.body,
            R"({"mode":"static","address":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1",)"
            R"("dns":"1.1.1.1 1.1.1.2 1.1.1.3 1.1.1.4 1.1.1.5"})"
            "\n");
  EXPECT_FALSE(writesAnything(commandLog()));
}

TEST_F(SettingsApi, ManualMethodLoadsAsDhcpAndAMissingResolverFileAsNoServers) {
  // "inet manual" is answered as dhcp with empty fields. The missing resolver file gives an empty
  // dns instead of an error.
  writeHostFile(controllerPath("config"), "auto eth0\niface eth0 inet manual\n");
  std::filesystem::remove(controllerPath("dns"));
  int status = 0;
  auto settings = load("127.0.0.1", &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(settings,
            json({{"mode", "dhcp"}, {"address", ""}, {"netmask", ""}, {"gateway", ""}, {"dns", ""}}));
}

// Every load failure gives status 400 and a body holding only the error message.
TEST_F(SettingsApi, LoadFailuresCarryTheirMessage) {
  struct Case {
    const char* why;
    std::string setup;
    std::string host;
    std::string message;
  } cases[] = {
      {"missing configuration file", "set config-missing", "127.0.0.1",
       "Datei /boot/Tevrane/Network/config wurde auf dem Controller nicht gefunden."},
      {"refused connection", "", "127.0.0.3",
       "Verbindung von 127.0.0.3 abgelehnt – ist SSH auf Port 22 aktiv?"},
      {"empty address", "", " \t", "Bitte die aktuelle IP-Adresse des Controllers eingeben."},
  };
  for (const auto& c : cases) {
    // Cases with an empty setup leave the controller as it is.
    if (!c.setup.empty()) controller(c.setup);
    int status = 0;
    auto answer = load(c.host, &status);
    EXPECT_EQ(status, 400) << c.why;
    EXPECT_EQ(answer, json({{"error", c.message}})) << c.why;
    // Resets after each case, so a "set" from one case cannot reach the next.
    controller("reset");
  }
}

TEST_F(SettingsApi, DhcpSaveKeepsThePresentValuesAsCommentsAndLoadsThemAgain) {
  int status = 0;
  // In dhcp mode the netmask "/8" passed here is not written. The stanza keeps the present
  // address, netmask and gateway as lines starting with "#\t", right before the "# WLAN" section.
  auto result = save({{"mode", "dhcp"}, {"address", ""}, {"netmask", "/8"}, {"gateway", ""}, {"dns", ""}},
                     false, &status);
  ASSERT_EQ(status, 200) << result.dump();
  EXPECT_THAT(readHostFile(controllerPath("config")),
              HasSubstr("iface eth0 inet dhcp\n#\taddress 192.168.1.50\n#\tnetmask 255.255.255.0\n"
                        "#\tgateway 192.168.1.1\n\n# WLAN\n"));
  // Loading again reads those commented values back, and the dns from the resolver file, while the
  // mode stays dhcp.
  auto settings = load("127.0.0.1");
  EXPECT_EQ(settings, json({{"mode", "dhcp"},
                            {"address", "192.168.1.50"},
                            {"netmask", "255.255.255.0"},
                            {"gateway", "192.168.1.1"},
                            {"dns", "192.168.1.1"}}));
}

TEST_F(SettingsApi, SavingWhatTheControllerHoldsWritesNothingAndDoesNotRestart) {
  // The stanza is first brought into the form the program writes; the save after it is a no-op.
  ASSERT_EQ(save(staticSettings("192.168.1.50", "192.168.1.1"), false)["unchanged"], false);
  // Clears the command log, so the check below sees only the second save's commands.
  writeHostFile(controllerPath("command-log"), "");
  auto files = std::make_pair(readHostFile(controllerPath("config")), readHostFile(controllerPath("dns")));
  auto backups = backupsOf("config").size() + backupsOf("dns").size();

  int status = 0;
  // The leading blank in the address is trimmed, so these settings equal what the controller now
  // holds.
  auto result = save(staticSettings(" 192.168.1.50", "192.168.1.1"), true, &status);
  EXPECT_EQ(status, 200);
  // An unchanged save makes no backup and does not restart, even though the restart argument is
  // true.
  EXPECT_EQ(result, json({{"unchanged", true}, {"backup", ""}, {"rebooting", false}}));
  EXPECT_FALSE(writesAnything(commandLog()));
  EXPECT_EQ(std::make_pair(readHostFile(controllerPath("config")), readHostFile(controllerPath("dns"))),
            files);
  EXPECT_EQ(backupsOf("config").size() + backupsOf("dns").size(), backups);
}

// Changes both files in one save. The answer must name two backups sharing one time stamp, and the
// delayed restart must reach the reboot log.
TEST_F(SettingsApi, SaveOfBothFilesBacksUpEachWithOneStampAndRestarts) {
  int status = 0;
  auto result = save(staticSettings("192.168.1.60", "8.8.8.8,8.8.4.4"), true, &status);
  ASSERT_EQ(status, 200) << result.dump();
  EXPECT_EQ(result["unchanged"], false);
  EXPECT_EQ(result["rebooting"], true);
  // The backup field holds the configuration backup path, a line feed, then the resolver backup
  // path.
  std::string backup = result["backup"];
  auto lineFeed = backup.find('\n');
  ASSERT_NE(lineFeed, std::string::npos) << backup;
  std::string configBackup = backup.substr(0, lineFeed), dnsBackup = backup.substr(lineFeed + 1);
  ASSERT_THAT(configBackup, StartsWith(config + ".bak_"));
  ASSERT_THAT(dnsBackup, StartsWith(dns + ".bak_"));
  // Skips the path and the five characters of ".bak_" to get the stamp.
  std::string stamp = configBackup.substr(config.size() + 5);
  EXPECT_EQ(dnsBackup.substr(dns.size() + 5), stamp) << "one time stamp for both files";
  // The stamp is 15 characters: eight digits, an underscore at index 8, and six more digits.
  EXPECT_TRUE(stamp.size() == 15 && stamp[8] == '_' &&
              stamp.find_first_not_of("0123456789", 9) == std::string::npos &&
              stamp.substr(0, 8).find_first_not_of("0123456789") == std::string::npos)
      << stamp;
  EXPECT_EQ(networkFile("config.bak_" + stamp), oldConfig);
  EXPECT_EQ(networkFile("dns.bak_" + stamp), oldResolver);
  // The resolver file is written with CRLF line endings. The search and options lines are kept,
  // and the comma-separated input becomes one nameserver line per address.
  EXPECT_EQ(readHostFile(controllerPath("dns")),
            "search werk.local\r\nnameserver 8.8.8.8\r\nnameserver 8.8.4.4\r\noptions timeout:2\r\n");
  EXPECT_THAT(readHostFile(controllerPath("config")),
              HasSubstr("iface eth0 inet static\n\taddress 192.168.1.60\n\tnetmask 255.255.255.0\n"
                        "\tgateway 192.168.1.1\n\n# WLAN"));

  // The restart is delayed on the controller by two seconds.
  std::string reboots;
  // Polls up to 50 times at 100 ms, about five seconds, and stops as soon as the reboot log has
  // content.
  for (int i = 0; i < 50 && reboots.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reboots = readHostFile(controllerPath("reboot-log"));
  }
  EXPECT_FALSE(reboots.empty()) << "the fake reboot was not called";
}

// Both invalid fields are reported in one error, joined by a line feed, in field order. The empty
// command log shows validation ran before any contact with the controller.
TEST_F(SettingsApi, ValidationMessagesTravelAsLinesAndNothingIsSent) {
  int status = 0;
  auto answer = save(
      {{"mode", "static"}, {"address", "192.168.1"}, {"netmask", "24"}, {"gateway", ""}, {"dns", "1.2.3"}},
      true, &status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(answer, json({{"error", "IP-Adresse ist ungültig.\nDNS-Server \"1.2.3\" ist ungültig."}}));
  EXPECT_TRUE(commandLog().empty());
}

// Loads from both controllers and saves to one, all at once: every answer is right and the
// file ends as one of the saved versions.
TEST_F(SettingsApi, ParallelLoadsAndSavesAllAnswerCorrectly) {
  // Eight saves and eight loads run on sixteen threads at once. Odd indexes load from controller A
  // and even ones from controller B.
  const int perKind = 8;
  std::vector<std::string> addresses;
  for (int i = 0; i < perKind; ++i) addresses.push_back("192.168.1." + std::to_string(100 + i));
  std::vector<std::thread> clients;
  std::vector<json> saveAnswers(perKind), loadAnswers(perKind);
  std::vector<int> saveStatus(perKind), loadStatus(perKind);
  for (int i = 0; i < perKind; ++i) {
    clients.emplace_back(
        [&, i] { saveAnswers[i] = save(staticSettings(addresses[i], ""), false, &saveStatus[i]); });
    clients.emplace_back(
        [&, i] { loadAnswers[i] = load(i % 2 ? "127.0.0.1" : "127.0.0.2", &loadStatus[i]); });
  }
  for (auto& client : clients) client.join();
  for (int i = 0; i < perKind; ++i) {
    EXPECT_EQ(saveStatus[i], 200) << saveAnswers[i].dump();
    EXPECT_EQ(saveAnswers[i]["unchanged"], false);
    // Every save must succeed and make its own configuration backup, even while other saves run.
    EXPECT_THAT(saveAnswers[i]["backup"].get<std::string>(), StartsWith(config + ".bak_"));
    EXPECT_EQ(loadStatus[i], 200) << loadAnswers[i].dump();
    std::string loaded = loadAnswers[i]["address"];
    // A load sees either the address from before or one of the eight saved ones, never a mixture.
    EXPECT_TRUE(loaded == "192.168.1.50" ||
                std::find(addresses.begin(), addresses.end(), loaded) != addresses.end())
        << loaded;
  }
  std::string finalConfig = readHostFile(controllerPath("config"));
  int matching = 0;
  for (const auto& address : addresses)
    matching += finalConfig.find("\taddress " + address + "\n") != std::string::npos;
  // Exactly one saved address may remain in the final file. Two would mean writes were
  // interleaved.
  EXPECT_EQ(matching, 1) << finalConfig;
}

}  // namespace
}  // namespace k31::testing
