/*
 * Exercises loading and saving the network settings against FakeController. SaveTest seeds a
 * config file and a resolver file, runs prepareSave, and then runs saveSettingsOn with a callback
 * that hands out a fixed stamp and counts its calls. The tests pin down the exact command order,
 * what is skipped when nothing changes, the written stanza forms, the validation messages, and the
 * state of the files after each failing step. They also cover load parsing and check that
 * concurrent saves to one host never overlap.
 */
#include "netzwerk/operations/settings_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_controller.h"

namespace k31::netzwerk {
namespace {

using testing::FakeController;
using Fault = FakeController::Fault;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// These keys must equal the paths that the operations send. Backups append ".bak_" and the stamp.
const std::string config = "/boot/Tevrane/Network/config";
const std::string dns = "/boot/Tevrane/Network/dns";
const std::string stamp = "20250131_235959";

const std::string oldConfig =
    "auto lo\niface lo inet loopback\n\nauto eth0\niface eth0 inet static\n"
    "\taddress 192.168.1.50\n\tnetmask 255.255.255.0\n\tgateway 192.168.1.1\n\nauto wlan0\n";
const std::string oldResolver = "search lan\nnameserver 192.168.1.1\n";

// present() mirrors oldConfig and oldResolver, so saving it changes nothing. changed() differs in
// address and DNS, and gives the netmask as "/24", which is written as 255.255.255.0.
NetSettings present() { return {"static", "192.168.1.50", "255.255.255.0", "192.168.1.1", "192.168.1.1"}; }
NetSettings changed() { return {"static", "192.168.1.60", "/24", "192.168.1.1", "8.8.8.8"}; }

// Keeps every line around the eth0 stanza, so a comparison also proves that surrounding lines
// survive the rewrite.
std::string configWith(std::string_view stanza) {
  return "auto lo\niface lo inet loopback\n\nauto eth0\n" + std::string(stanza) + "\nauto wlan0\n";
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller.files[config] = oldConfig;
    controller.files[dns] = oldResolver;
  }

  Result<SaveOutcome> save(NetSettings settings, bool reboot = false) {
    auto prepared = prepareSave(std::move(settings));
    // A validation error returns here, before any command reaches the controller.
    if (!prepared) return prepared.error();
    ++stampsTaken;
    // The stamp is fetched through a callback, so tests can count whether and how often a save
    // needs one.
    return saveSettingsOn(controller, *prepared, reboot, [this] {
      ++stampsAsked;
      return stamp;
    });
  }

  FakeController controller;
  int stampsTaken = 0;
  int stampsAsked = 0;
};

TEST_F(SaveTest, ChangingBothFilesRunsTheSafeSequenceAndRestartsLast) {
  auto outcome = save(changed(), true);
  ASSERT_TRUE(outcome) << outcome.error().message;
  // Both files are read before any write. The config is backed up, written as .new, renamed with
  // sync and read back before the resolver is touched. The restart comes last.
  EXPECT_THAT(controller.commands,
              ElementsAre("test -f " + config, "cat " + config, "test -f " + dns, "cat " + dns,
                          "cp " + config + " " + config + ".bak_" + stamp, "cat > " + config + ".new",
                          "mv -f " + config + ".new " + config + " && sync", "test -f " + config,
                          "cat " + config, "cp " + dns + " " + dns + ".bak_" + stamp, "cat > " + dns + ".new",
                          "mv -f " + dns + ".new " + dns + " && sync", "test -f " + dns, "cat " + dns,
                          std::string(rebootCommand)));
  EXPECT_FALSE(outcome->unchanged);
  // Backup paths are joined with a newline in write order, and both share the single stamp asked
  // for below.
  EXPECT_EQ(outcome->backup, config + ".bak_" + stamp + "\n" + dns + ".bak_" + stamp);
  EXPECT_TRUE(outcome->rebooting);
  EXPECT_EQ(controller.files[config], configWith("iface eth0 inet static\n\taddress 192.168.1.60\n\tnetmask "
                                                 "255.255.255.0\n\tgateway 192.168.1.1\n"));
  // The search line stays; only the nameserver lines are replaced.
  EXPECT_EQ(controller.files[dns], "search lan\nnameserver 8.8.8.8\n");
  EXPECT_EQ(controller.files[config + ".bak_" + stamp], oldConfig);
  EXPECT_EQ(controller.files[dns + ".bak_" + stamp], oldResolver);
  EXPECT_EQ(stampsAsked, 1);
}

TEST_F(SaveTest, WhatTheControllerHoldsAlreadyIsNeitherWrittenNorRestarted) {
  // Empty DNS text means "leave the resolver alone", so it also counts as unchanged. A requested
  // restart is dropped when nothing changed.
  for (bool reboot : {false, true}) {
    for (std::string dnsText : {"192.168.1.1", ""}) {
      controller.commands.clear();
      NetSettings same = present();
      same.DNS = dnsText;
      auto outcome = save(same, reboot);
      ASSERT_TRUE(outcome) << outcome.error().message;
      EXPECT_TRUE(outcome->unchanged);
      EXPECT_EQ(outcome->backup, "");
      EXPECT_FALSE(outcome->rebooting);
      // Only the four reads happen: no backup, no write, no restart.
      EXPECT_THAT(controller.commands,
                  ElementsAre("test -f " + config, "cat " + config, "test -f " + dns, "cat " + dns));
    }
  }
  EXPECT_EQ(controller.reboots, 0);
  EXPECT_EQ(stampsAsked, 0);
}

struct WrittenForm {
  const char* why;
  NetSettings settings;
  std::string stanza;
};

// Makes gtest name a failing row by its why text instead of dumping its bytes.
void PrintTo(const WrittenForm& form, std::ostream* out) { *out << form.why; }

// Inherits SaveTest, so each row starts from freshly seeded files.
class WrittenFormTest : public SaveTest, public ::testing::WithParamInterface<WrittenForm> {};

TEST_P(WrittenFormTest, StanzaIsWrittenInTheExpectedForm) {
  auto outcome = save(GetParam().settings);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(controller.files[config], configWith(GetParam().stanza));
  EXPECT_EQ(outcome->backup, config + ".bak_" + stamp);
  // Every row has empty DNS text, so only the config may change and the backup names only the
  // config.
  EXPECT_EQ(controller.files[dns], oldResolver) << "an empty DNS text leaves the resolver file alone";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WrittenFormTest,
    ::testing::Values(
        WrittenForm{"DhcpWithoutAddressKeepsThePresentValuesAlsoOverRequestedOnes",
                    {"dhcp", " ", "/16", "10.0.0.1", ""},
                    "iface eth0 inet dhcp\n#\taddress 192.168.1.50\n#\tnetmask 255.255.255.0\n#\tgateway "
                    "192.168.1.1\n"},
        WrittenForm{"DhcpWithAddressWritesTheRequestedValuesAsComments",
                    {"dhcp", "10.1.1.5", "/8", "", ""},
                    "iface eth0 inet dhcp\n#\taddress 10.1.1.5\n#\tnetmask 255.0.0.0\n"},
        WrittenForm{"CapitalStaticMeansDhcpAndSkipsTheStaticChecks",
                    {"Static", "not an address", "", "", ""},
                    "iface eth0 inet dhcp\n#\taddress not an address\n"},
        WrittenForm{
            "StaticValuesAreTrimmedAndThePrefixNormalised",
            {"static", " 10.0.0.20\t", " /16 ", "\u00a010.0.0.1 ", ""},
            "iface eth0 inet static\n\taddress 10.0.0.20\n\tnetmask 255.255.0.0\n\tgateway 10.0.0.1\n"}),
    [](const auto& row) { return std::string(row.param.why); });

TEST_F(SaveTest, OnlyChangedDnsWritesOnlyTheResolverFile) {
  NetSettings settings = present();
  // Commas, blanks and semicolons all separate servers, and each server gets its own nameserver
  // line in the given order.
  settings.DNS = "8.8.8.8, 8.8.4.4;1.1.1.1";
  auto outcome = save(settings);
  ASSERT_TRUE(outcome) << outcome.error().message;
  // Only the resolver is backed up; the config keeps its old bytes.
  EXPECT_EQ(outcome->backup, dns + ".bak_" + stamp);
  EXPECT_EQ(controller.files[config], oldConfig);
  EXPECT_EQ(controller.files[dns],
            "search lan\nnameserver 8.8.8.8\nnameserver 8.8.4.4\nnameserver 1.1.1.1\n");
}

// With no resolver file there is nothing to back up, so the new file holds only nameserver lines,
// the backup text is empty, and no cp is sent.
TEST_F(SaveTest, MissingResolverFileIsCreatedWithoutBackup) {
  controller.files.erase(dns);
  NetSettings settings = present();
  settings.DNS = "8.8.8.8";
  auto outcome = save(settings);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->backup, "");
  EXPECT_EQ(controller.files[dns], "nameserver 8.8.8.8\n");
  for (const auto& command : controller.commands) EXPECT_THAT(command, ::testing::Not(StartsWith("cp ")));
}

// Static field checks report first, then one line per bad DNS server. Under dhcp the address
// fields are not checked, and more than three servers give one message of their own.
TEST(PrepareSave, MessagesComeStaticFirstThenDnsOneLineEach) {
  struct Case {
    const char* why;
    NetSettings settings;
    std::string message;
  } cases[] = {
      {"invalid address and DNS server",
       {"static", "192.168.1", "255.255.255.0", "", "8.8.8.x"},
       "IP-Adresse ist ungültig.\nDNS-Server \"8.8.8.x\" ist ungültig."},
      {"DHCP checks only the DNS servers",
       {"dhcp", "junk", "junk", "junk", "1.1.1.1 x"},
       "DNS-Server \"x\" ist ungültig."},
      {"four servers",
       {"dhcp", "", "", "", "1.1.1.1,1.1.1.2,1.1.1.3,1.1.1.4"},
       "Maximal 3 DNS-Server möglich."},
  };
  for (const auto& c : cases) {
    auto prepared = prepareSave(c.settings);
    ASSERT_FALSE(prepared) << c.why;
    EXPECT_EQ(prepared.error().message, c.message) << c.why;
  }
}

TEST(SaveSettings, InvalidInputOpensNoConnection) {
  bool dialled = false;
  // The dialer only records that it was called; validation must fail first, so this must never
  // run.
  Dialer dial = [&](std::string_view) -> Result<std::unique_ptr<Connection>> {
    dialled = true;
    return Error{"unreachable"};
  };
  auto outcome = SaveSettings(dial, "192.168.1.141", {"static", "", "", "", ""}, true);
  ASSERT_FALSE(outcome);
  EXPECT_FALSE(dialled);
}

// The dialer's message must reach the caller word for word, with nothing added in front.
TEST(SaveSettings, DialErrorIsPassedOnUnchanged) {
  Dialer dial = [](std::string_view) -> Result<std::unique_ptr<Connection>> {
    return Error{"Verbindung weg."};
  };
  auto outcome = SaveSettings(dial, "192.168.1.141", present(), false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Verbindung weg.");
}

// configReplaced, configBackedUp and resolverReplaced describe the expected file state after the
// failing step.
struct FailureRow {
  const char* why;
  Fault fault;
  std::string commandPrefix;
  std::string messageStart;
  bool configReplaced;
  bool configBackedUp;
  int occurrence = 1;  // which matching command meets the fault
  bool resolverReplaced = false;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.why; }

class SaveFailureTest : public SaveTest, public ::testing::WithParamInterface<FailureRow> {};

// Whatever step fails, each file is either old or entirely new, a replaced file has a
// backup of its old content, and no restart is sent.
TEST_P(SaveFailureTest, LeavesEachFileOldOrNewAndNeverRestarts) {
  const auto& row = GetParam();
  controller.inject(row.fault, row.commandPrefix, row.occurrence);
  auto outcome = save(changed(), true);
  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error().message, StartsWith(row.messageStart));
  std::string newConfig = configWith(
      "iface eth0 inet static\n\taddress 192.168.1.60\n\tnetmask 255.255.255.0\n\tgateway 192.168.1.1\n");
  // Each file must be wholly old or wholly new; no mixed or partial content is accepted.
  EXPECT_EQ(controller.files[config], row.configReplaced ? newConfig : oldConfig);
  EXPECT_EQ(controller.files.count(config + ".bak_" + stamp) == 1, row.configBackedUp);
  if (row.configBackedUp) {
    EXPECT_EQ(controller.files[config + ".bak_" + stamp], oldConfig);
  }
  EXPECT_EQ(controller.files[dns], row.resolverReplaced ? "search lan\nnameserver 8.8.8.8\n" : oldResolver);
  if (row.resolverReplaced) {
    EXPECT_EQ(controller.files[dns + ".bak_" + stamp], oldResolver);
  }
  EXPECT_EQ(controller.reboots, 0);
}

// Read-back rows use occurrence 2, because the first cat of each file is the initial read. After a
// cut every later command fails too, so the resolver is never reached. Once the config has been
// replaced and verified, a failure on the resolver leaves the new config and its backup in place.
INSTANTIATE_TEST_SUITE_P(
    Steps, SaveFailureTest,
    ::testing::Values(
        FailureRow{"ConfigReadFails", Fault::fail, "cat " + config,
                   "Datei /boot/Tevrane/Network/config konnte nicht gelesen werden.", false, false},
        FailureRow{"ResolverReadFails", Fault::fail, "cat " + dns,
                   "Datei /boot/Tevrane/Network/dns konnte nicht gelesen werden.", false, false},
        FailureRow{"ConfigBackupFails", Fault::fail, "cp " + config,
                   "Backup von /boot/Tevrane/Network/config konnte nicht angelegt werden: cp ", false, false},
        FailureRow{"ConfigTemporaryWriteFails", Fault::fail, "cat > " + config,
                   "Schreiben von /boot/Tevrane/Network/config fehlgeschlagen: ", false, true},
        FailureRow{"ConfigRenameFails", Fault::fail, "mv -f " + config,
                   "Ersetzen von /boot/Tevrane/Network/config fehlgeschlagen: ", false, true},
        FailureRow{"ConfigRenameTimesOut", Fault::timeout, "mv -f " + config,
                   "Ersetzen von /boot/Tevrane/Network/config fehlgeschlagen: Zeitüberschreitung bei: mv -f",
                   false, true},
        FailureRow{"ConnectionLostBeforeConfigRename", Fault::cut, "mv -f " + config,
                   "Ersetzen von /boot/Tevrane/Network/config fehlgeschlagen: ssh: rejected", false, true},
        FailureRow{"ConfigReadBackDiffers", Fault::garbleOutput, "cat " + config,
                   "Prüfung von /boot/Tevrane/Network/config nach dem Schreiben fehlgeschlagen.", true, true,
                   2},
        FailureRow{"ResolverReadBackDiffers", Fault::garbleOutput, "cat " + dns,
                   "Prüfung von /boot/Tevrane/Network/dns nach dem Schreiben fehlgeschlagen.", true, true, 2,
                   true},
        FailureRow{"ResolverBackupFails", Fault::fail, "cp " + dns,
                   "Backup von /boot/Tevrane/Network/dns konnte nicht angelegt werden: ", true, true},
        FailureRow{"ResolverRenameFails", Fault::fail, "mv -f " + dns,
                   "Ersetzen von /boot/Tevrane/Network/dns fehlgeschlagen: ", true, true},
        FailureRow{"ConnectionLostBeforeResolverWrite", Fault::cut, "cat > " + dns,
                   "Schreiben von /boot/Tevrane/Network/dns fehlgeschlagen: ", true, true}),
    [](const auto& row) { return std::string(row.param.why); });

// The restart command's own failure is ignored: the save still succeeds and reports rebooting.
TEST_F(SaveTest, FailedRestartCommandStillReportsRebooting) {
  controller.inject(Fault::fail, "nohup ");
  auto outcome = save(changed(), true);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->rebooting);
}

TEST_F(SaveTest, MissingStanzaWritesNothing) {
  controller.files[config] = "auto lo\niface lo inet loopback\n";
  // Both the static and the dhcp settings need the stanza and fail with the same message.
  for (auto settings : {changed(), NetSettings{"dhcp", "", "", "", ""}}) {
    auto outcome = save(settings, true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "In der Konfiguration wurde keine Zeile 'iface eth0 inet ...' gefunden.");
  }
  // Only the two seeded files remain, so no backup or .new file was created before the failure.
  EXPECT_EQ(controller.files.size(), 2u);
}

// All five servers are loaded, joined by blanks, although a save accepts at most three. A CRLF
// ending is trimmed, comment lines are skipped, any method other than "static" loads as "dhcp",
// and a missing resolver file gives empty DNS.
TEST(LoadSettings, ReadsStanzaAndAllNameservers) {
  struct Case {
    const char* why;
    std::optional<std::string> resolver;
    std::string stanzaMethod;
    NetSettings expected;
  } cases[] = {
      {"five servers all shown",
       "nameserver 1.1.1.1\nnameserver 1.1.1.2\r\n# x\nnameserver 1.1.1.3\nnameserver 1.1.1.4\nnameserver "
       "1.1.1.5",
       "static",
       {"static", "192.168.1.50", "255.255.255.0", "192.168.1.1", "1.1.1.1 1.1.1.2 1.1.1.3 1.1.1.4 1.1.1.5"}},
      {"no resolver file",
       std::nullopt,
       "static",
       {"static", "192.168.1.50", "255.255.255.0", "192.168.1.1", ""}},
      {"resolver without servers",
       "search lan\n",
       "manual",
       {"dhcp", "192.168.1.50", "255.255.255.0", "192.168.1.1", ""}},
  };
  for (const auto& c : cases) {
    FakeController controller;
    controller.files[config] = "auto eth0\niface eth0 inet " + c.stanzaMethod +
                               "\n\taddress 192.168.1.50\n\tnetmask 255.255.255.0\n\tgateway 192.168.1.1\n";
    if (c.resolver) controller.files[dns] = *c.resolver;
    auto settings = loadSettingsOn(controller);
    ASSERT_TRUE(settings) << c.why << ": " << settings.error().message;
    EXPECT_EQ(*settings, c.expected) << c.why;
  }
}

// A failed resolver read is not an error for loading; only DNS stays empty.
TEST(LoadSettings, UnreadableResolverFileOnlyLeavesDnsEmpty) {
  FakeController controller;
  controller.files[config] = oldConfig;
  controller.files[dns] = oldResolver;
  controller.inject(Fault::fail, "cat " + dns);
  auto settings = loadSettingsOn(controller);
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(settings->DNS, "");
}

TEST(LoadSettings, ConfigProblemsAreReported) {
  FakeController missing;
  auto noFile = loadSettingsOn(missing);
  ASSERT_FALSE(noFile);
  EXPECT_EQ(noFile.error().message,
            "Datei /boot/Tevrane/Network/config wurde auf dem Controller nicht gefunden.");

  FakeController noStanza;
  // A commented "#iface" line and an inet6 stanza both fail to count as the eth0 inet line.
  noStanza.files[config] = "#iface eth0 inet static\niface eth0 inet6 static\n";
  auto notFound = loadSettingsOn(noStanza);
  ASSERT_FALSE(notFound);
  EXPECT_EQ(notFound.error().message,
            "In der Konfiguration wurde keine Zeile 'iface eth0 inet ...' gefunden.");
}

// A connection handed out by the dialer that tracks how many saves talk to a host at once.
class TrackingConnection : public Connection {
 public:
  TrackingConnection(FakeController& controller, std::mutex& lock, std::atomic<int>& active,
                     std::atomic<int>& most)
      : controller_(controller), lock_(lock), active_(active) {
    // Raises most to the highest count of live connections. On failure, compare_exchange_weak
    // reloads seen, and the loop ends once now is no larger.
    int now = ++active_;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  ~TrackingConnection() override { --active_; }
  RunOutcome run(std::string_view command, std::optional<std::string_view> input) override {
    // The pause widens the time that each save holds its connection, so overlapping saves would
    // push most above 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This lock only protects the shared fake from concurrent access; the overlap being measured
    // comes from the connection counts.
    std::lock_guard guard(lock_);
    return controller_.run(command, input);
  }

 private:
  FakeController& controller_;
  std::mutex& lock_;
  std::atomic<int>& active_;
};

// Six threads save to the same host at once. Every other thread adds blanks around the host text,
// and most must still stay 1, so those texts count as the same host.
TEST(SaveSettings, SavesToOneHostTakeTurns) {
  FakeController controller;
  controller.files[config] = oldConfig;
  controller.files[dns] = oldResolver;
  std::mutex lock;
  std::atomic<int> active = 0;
  std::atomic<int> most = 0;
  Dialer dial = [&](std::string_view) -> Result<std::unique_ptr<Connection>> {
    return std::unique_ptr<Connection>(std::make_unique<TrackingConnection>(controller, lock, active, most));
  };
  std::vector<std::thread> savers;
  for (int i = 0; i < 6; ++i) {
    savers.emplace_back([&, i] {
      NetSettings settings = changed();
      // Each thread uses its own address, so most saves find something to write and keep their
      // connection open for the whole write sequence.
      settings.Address = "192.168.1." + std::to_string(60 + i);
      auto outcome = SaveSettings(dial, i % 2 ? "192.168.1.50" : " 192.168.1.50 ", settings, false);
      EXPECT_TRUE(outcome) << outcome.error().message;
    });
  }
  for (auto& saver : savers) saver.join();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace k31::netzwerk
