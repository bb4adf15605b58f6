/*
 * Timing tests that measure elapsed time on a monotonic clock with a small margin on each side.
 * They check that dialing an address that never answers gives up after about eight seconds. A hung
 * command must time out after about fifteen seconds and leave the connection ready for the next
 * command at once. A hung existence test counts as a missing file, and a hung rename is reported
 * together with the backup that was already made.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "controller_fixture.h"
#include "netzwerk/ssh/remote_files.h"

namespace k31::netzwerk {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds as a double on the steady clock, which wall-clock changes cannot move.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using TimeLimitTest = ControllerTest;

TEST_F(TimeLimitTest, SilentAddressGivesUpAfterEightSeconds) {
  Clock::time_point start = Clock::now();
  // The address carries surrounding blanks; the message shows it without them, so dial trims its
  // input.
  Result<std::unique_ptr<Connection>> connection = dial(" 127.0.0.4 ", *access);
  double seconds = secondsSince(start);
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().message,
            "Der Controller unter 127.0.0.4 antwortet nicht. Ist die IP-Adresse richtig und der PC im selben "
            "Netz?");
  // The accepted window is 7.9 to 9.5 seconds.
  EXPECT_GE(seconds, 7.9);
  EXPECT_LT(seconds, 9.5);
}

TEST_F(TimeLimitTest, CommandTimesOutAndTheConnectionServesTheNextAtOnce) {
  std::unique_ptr<Connection> connection = dialA();
  ASSERT_TRUE(connection);
  // The hang fault delays the matching command longer than run waits for it.
  k31::testing::controller("fault hang 'echo zu spät'");
  Clock::time_point start = Clock::now();
  RunOutcome late = run(*connection, "echo zu spät");
  // 14.9 to 16.5 seconds brackets a limit of about fifteen seconds.
  EXPECT_GE(secondsSince(start), 14.9);
  EXPECT_LT(secondsSince(start), 16.5);
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error->message, "Zeitüberschreitung bei: echo zu spät");
  EXPECT_EQ(late.output, "");

  start = Clock::now();
  RunOutcome next = run(*connection, "cat /boot/Tevrane/Network/config");
  // Under two seconds shows the hung command does not hold up the next one.
  EXPECT_LT(secondsSince(start), 2.0);
  EXPECT_FALSE(next.error);
  EXPECT_EQ(next.output, controllerFile("config"));
}

// Unlike a failing, signalled or cut existence test, one that times out is reported as a missing
// file.
TEST_F(TimeLimitTest, ExistenceTestThatTimesOutCountsAsMissing) {
  std::unique_ptr<Connection> connection = dialA();
  ASSERT_TRUE(connection);
  k31::testing::controller("fault hang 'test -f /boot/Tevrane/Network/config'");
  Result<std::string> config = readConfig(*connection);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message,
            "Datei /boot/Tevrane/Network/config wurde auf dem Controller nicht gefunden.");
}

TEST_F(TimeLimitTest, ReplaceThatTimesOutIsReportedWithTheBackup) {
  std::unique_ptr<Connection> connection = dialA();
  ASSERT_TRUE(connection);
  const std::string old = controllerFile("config");
  // The prefix matches only the rename step, so the backup copy and the temporary write succeed
  // first.
  k31::testing::controller("fault hang 'mv -f '");
  WriteOutcome outcome = writeFile(*connection, configPath, "auto eth0\n", true, "20250131_235959");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->message,
            "Ersetzen von /boot/Tevrane/Network/config fehlgeschlagen: Zeitüberschreitung bei: mv -f "
            "/boot/Tevrane/Network/config.new /boot/Tevrane/Network/config && sync");
  EXPECT_EQ(outcome.backupPath, "/boot/Tevrane/Network/config.bak_20250131_235959");
  // The hung mv has not run yet when the error comes back, so the target still holds the old
  // content.
  EXPECT_EQ(controllerFile("config"), old) << "the hung rename has not happened yet";
}

}  // namespace
}  // namespace k31::netzwerk
