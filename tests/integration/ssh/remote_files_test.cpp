/*
 * Integration tests for readFile, readConfig and writeFile against the test controller. They check
 * the bytes that arrive and also the exact shell commands recorded in the controller's command
 * log. SetUp dials a fresh connection for each test. Tests that change a controller setting or
 * fault reset the controller and dial again so the change applies. A read is expected to run an
 * existence test and then cat. A write is expected to copy a backup, stream the content into a
 * .new file, move it over the target with sync, then read the target back to verify it. In failure
 * cases the target must keep its old content and the message must name the failing step.
 */
#include "netzwerk/ssh/remote_files.h"

#include <gtest/gtest.h>

#include "controller_fixture.h"

namespace k31::netzwerk {
namespace {

// Passed to writeFile, which appends it after ".bak_" to form the backup name, so expected backup
// paths can be built from it.
const std::string stamp = "20250131_235959";

class RemoteFilesTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // Dialing is skipped if the base SetUp already failed fatally; the ASSERT below then stops the
    // test with a null connection.
    if (!HasFatalFailure()) connection = dialA();
    ASSERT_TRUE(connection);
  }

  // Maps a file name to the host-side path of the controller's network folder, so tests can
  // prepare or inspect files without going through SSH.
  static std::filesystem::path onController(std::string_view name) {
    return std::filesystem::path(k31::testing::controllerPath("network-dir")) / name;
  }
  // Each command text the controller received, one per line, in order of arrival.
  static std::string commandLog() { return controllerFile("command-log"); }

  std::unique_ptr<Connection> connection;
};

TEST_F(RemoteFilesTest, ReadsTheFilesAsTheyAre) {
  // The explicit length keeps the bytes after the embedded NUL, which a plain literal conversion
  // would cut off; the CR LF shows that no line-end conversion happens.
  k31::testing::writeHostFile(onController("dns").string(), std::string("nameserver 1.1.1.1\r\n\0\xFF", 23));
  Result<RemoteFile> dns = readFile(*connection, dnsPath);
  ASSERT_TRUE(dns) << dns.error().message;
  EXPECT_TRUE(dns->exists);
  EXPECT_EQ(dns->content, std::string("nameserver 1.1.1.1\r\n\0\xFF", 23));

  // readConfig returns only the content; nothing has changed config, so it must equal the
  // controller's own copy.
  Result<std::string> config = readConfig(*connection);
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(*config, controllerFile("config"));
  // Each read shows up as exactly two commands, the existence test and then cat, so the log also
  // proves that no extra commands ran.
  EXPECT_EQ(commandLog(),
            "test -f /boot/Tevrane/Network/dns\ncat /boot/Tevrane/Network/dns\n"
            "test -f /boot/Tevrane/Network/config\ncat /boot/Tevrane/Network/config\n");
}

TEST_F(RemoteFilesTest, MissingAndUnreadableFiles) {
  struct Case {
    const char* reason;
    const char* setting;
    std::string message;
  };
  // A directory fails test -f just like a missing path, so both give the "nicht gefunden" text; an
  // unreadable file passes test -f but cat fails, which gives the read message instead.
  const Case cases[] = {
      {"missing", "config-missing",
       "Datei /boot/Tevrane/Network/config wurde auf dem Controller nicht gefunden."},
      {"a directory is no file", "config-directory",
       "Datei /boot/Tevrane/Network/config wurde auf dem Controller nicht gefunden."},
      {"not readable for the account", "config-unreadable",
       "Datei /boot/Tevrane/Network/config konnte nicht gelesen werden."},
  };
  for (const Case& c : cases) {
    // Resetting first keeps a switch from the previous case from staying set; the connection is
    // dialed again after the switch so it sees the new state.
    k31::testing::controller("reset");
    k31::testing::controller(std::string("set ") + c.setting);
    connection = dialA();
    ASSERT_TRUE(connection);
    Result<std::string> config = readConfig(*connection);
    ASSERT_FALSE(config) << c.reason;
    EXPECT_EQ(config.error().message, c.message) << c.reason;
  }
  // For a missing file, readFile succeeds with exists false, while readConfig turns the same
  // situation into an error.
  std::filesystem::remove(onController("dns"));
  Result<RemoteFile> dns = readFile(*connection, dnsPath);
  ASSERT_TRUE(dns);
  EXPECT_FALSE(dns->exists);
}

TEST_F(RemoteFilesTest, AnExistenceTestThatGivesNoAnswerIsNoMissingFile) {
  // An existence test that fails, is killed by a signal, or loses its connection must not be read
  // as "file missing"; each case must give the read error instead.
  for (const char* action : {"fail", "signal", "cut-before"}) {
    k31::testing::controller("reset");
    // The fault matches the exact test -f text, so only the existence check is affected.
    k31::testing::controllerFault(action, "test -f /boot/Tevrane/Network/dns");
    connection = dialA();
    ASSERT_TRUE(connection);
    Result<RemoteFile> dns = readFile(*connection, dnsPath);
    ASSERT_FALSE(dns) << action;
    EXPECT_EQ(dns.error().message, "Datei /boot/Tevrane/Network/dns konnte nicht gelesen werden.") << action;
  }
}

TEST_F(RemoteFilesTest, WriteMakesABackupReplacesAndVerifies) {
  const std::string old = controllerFile("config");
  const std::string content = std::string("auto eth0\r\niface eth0 inet dhcp\r\n\0\xFF", 36);
  // true asks for a backup; the content holds CR LF, NUL and 0xFF to show the write is byte-exact.
  WriteOutcome outcome = writeFile(*connection, configPath, content, true, stamp);
  EXPECT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(outcome.backupPath, "/boot/Tevrane/Network/config.bak_" + stamp);
  EXPECT_EQ(k31::testing::readHostFile(onController("config").string()), content);
  EXPECT_EQ(k31::testing::readHostFile(onController("config.bak_" + stamp).string()), old);
  // The temporary .new file must be gone because mv moved it onto the target.
  EXPECT_FALSE(std::filesystem::exists(onController("config.new")));
  // Order matters: backup copy, write to the temporary file, rename plus sync, then a verifying
  // read that uses the same test -f and cat pair as readFile.
  EXPECT_EQ(commandLog(), "cp /boot/Tevrane/Network/config /boot/Tevrane/Network/config.bak_" + stamp +
                              "\ncat > /boot/Tevrane/Network/config.new\n"
                              "mv -f /boot/Tevrane/Network/config.new /boot/Tevrane/Network/config && sync\n"
                              "test -f /boot/Tevrane/Network/config\ncat /boot/Tevrane/Network/config\n");
}

TEST_F(RemoteFilesTest, WithoutBackupNoCopyIsMade) {
  // false: no backup is made, so backupPath stays empty and no cp command may appear in the log.
  WriteOutcome outcome = writeFile(*connection, dnsPath, "nameserver 9.9.9.9\n", false, stamp);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.backupPath, "");
  EXPECT_EQ(commandLog().find("cp "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(onController("dns.bak_" + stamp)));
  EXPECT_EQ(k31::testing::readHostFile(onController("dns").string()), "nameserver 9.9.9.9\n");
}

TEST_F(RemoteFilesTest, EachFailingStepLeavesTheTargetAsItWas) {
  struct Case {
    const char* reason;
    const char* fault;
    std::string messageStart;
    std::string backupPath;
  };
  const std::string backup = "/boot/Tevrane/Network/config.bak_" + stamp;
  // The first two cases fail at cp, so no backup exists and backupPath is empty; the later cases
  // fail after the backup was made, so its path is reported. Every expected message ends in
  // "status 1 " with a blank, after which the controller's standard error follows.
  const Case cases[] = {
      {"backup copy fails", "fault fail 'cp /boot/Tevrane/Network/config '",
       "Backup von /boot/Tevrane/Network/config konnte nicht angelegt werden: cp "
       "/boot/Tevrane/Network/config " +
           backup + ": Process exited with status 1 ",
       ""},
      {"network folder read-only", "set network-readonly",
       "Backup von /boot/Tevrane/Network/config konnte nicht angelegt werden: cp "
       "/boot/Tevrane/Network/config " +
           backup + ": Process exited with status 1 ",
       ""},
      {"writing the temporary file fails", "fault fail 'cat > /boot/Tevrane/Network/config.new'",
       "Schreiben von /boot/Tevrane/Network/config fehlgeschlagen: cat > /boot/Tevrane/Network/config.new: "
       "Process "
       "exited with status 1 ",
       backup},
      {"the rename fails", "fault fail 'mv -f /boot/Tevrane/Network/config.new '",
       "Ersetzen von /boot/Tevrane/Network/config fehlgeschlagen: mv -f /boot/Tevrane/Network/config.new "
       "/boot/Tevrane/Network/config && sync: Process exited with status 1 ",
       backup},
  };
  for (const Case& c : cases) {
    k31::testing::controller("reset");
    const std::string old = controllerFile("config");
    // c.fault is a raw controller command, either a fault rule or a "set" switch.
    k31::testing::controller(c.fault);
    connection = dialA();
    ASSERT_TRUE(connection);
    WriteOutcome outcome = writeFile(*connection, configPath, "auto eth0\n", true, stamp);
    ASSERT_TRUE(outcome.error) << c.reason;
    // Only the prefix is fixed; the length check below proves that some standard error text was
    // appended after it.
    EXPECT_TRUE(outcome.error->message.starts_with(c.messageStart))
        << c.reason << ": " << outcome.error->message;
    EXPECT_GT(outcome.error->message.size(), c.messageStart.size())
        << c.reason << ": standard error is shown";
    EXPECT_EQ(outcome.backupPath, c.backupPath) << c.reason;
    // Each step fails before mv completes or in mv itself, so the target must keep its previous
    // content in every case.
    EXPECT_EQ(controllerFile("config"), old) << c.reason;
  }
}

TEST_F(RemoteFilesTest, ReadBackThatDiffersIsReported) {
  // garble appends a byte to the output of cat, so the verifying read differs from what was
  // written even though the write itself succeeded.
  k31::testing::controller("fault garble 'cat /boot/Tevrane/Network/dns'");
  WriteOutcome outcome = writeFile(*connection, dnsPath, "nameserver 9.9.9.9\n", true, stamp);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->message,
            "Prüfung von /boot/Tevrane/Network/dns nach dem Schreiben fehlgeschlagen.");
  // The backup was made before the verification failed, so its path is still reported.
  EXPECT_EQ(outcome.backupPath, "/boot/Tevrane/Network/dns.bak_" + stamp);
}

}  // namespace
}  // namespace k31::netzwerk
