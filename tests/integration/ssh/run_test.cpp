/*
 * Integration tests for run(), the single-command call on a Connection, against the test
 * controller. They check that optional standard input reaches the command byte for byte and is
 * then closed. They check that standard output and standard error are kept apart, and that the
 * error message is built from the command text, the exit status and trimmed standard error. They
 * also cover how signals, cut connections and oversized output are reported. Several tests run a
 * second command to show whether the connection is still usable.
 */
#include <gtest/gtest.h>

#include "controller_fixture.h"

namespace k31::netzwerk {
namespace {

class RunTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // Skips dialing after a fatal failure in the base SetUp; the ASSERT then stops the test.
    if (!HasFatalFailure()) connection = dialA();
    ASSERT_TRUE(connection);
  }
  std::unique_ptr<Connection> connection;
};

TEST_F(RunTest, StandardInputArrivesByteForByteThenEndOfInput) {
  struct Case {
    const char* reason;
    std::optional<std::string> input;
  };
  std::string large;
  // 300,000 bytes; i*7 wraps in char, so every byte value appears repeatedly.
  for (int i = 0; i < 300'000; ++i) large.push_back(static_cast<char>(i * 7));
  const Case cases[] = {
      {"CR LF, NUL and 0xFF", std::string("a\r\nb\0c\xFF\n", 9)},
      {"zero bytes given", std::string()},
      {"no input at all", std::nullopt},
      {"more than one channel window", large},
  };
  for (const Case& c : cases) {
    // cat echoes its input, so output must equal the input; cat only exits once end of input
    // arrives, so an empty or absent input also proves that end of input was sent.
    RunOutcome outcome = run(*connection, "cat", c.input);
    EXPECT_FALSE(outcome.error) << c.reason << ": " << outcome.error->message;
    EXPECT_EQ(outcome.output, c.input.value_or("")) << c.reason;
  }
}

TEST_F(RunTest, OutputAndErrorsAreCapturedApart) {
  struct Case {
    const char* reason;
    std::string command;
    std::string output;
    std::optional<std::string> error;
  };
  // Format: command, ": ", "Process exited with status N ", then standard error with surrounding
  // whitespace trimmed; for example "  kaputt \n\t" becomes "kaputt". On success, standard error
  // is discarded and there is no error.
  const Case cases[] = {
      {"success drops standard error", "echo out; echo err >&2", "out\n", std::nullopt},
      {"exit status with trimmed standard error", "printf 'a\\r\\nb'; printf '  kaputt \\n\\t' >&2; exit 3",
       "a\r\nb",
       "printf 'a\\r\\nb'; printf '  kaputt \\n\\t' >&2; exit 3: Process exited with status 3 kaputt"},
      {"without standard error the message ends in a blank", "exit 1", "",
       "exit 1: Process exited with status 1 "},
  };
  for (const Case& c : cases) {
    RunOutcome outcome = run(*connection, c.command);
    EXPECT_EQ(outcome.output, c.output) << c.reason;
    ASSERT_EQ(outcome.error.has_value(), c.error.has_value()) << c.reason;
    if (c.error) {
      EXPECT_EQ(outcome.error->message, *c.error) << c.reason;
    }
  }
}

TEST_F(RunTest, CommandEndedByASignal) {
  // 143 is 128 plus the number of TERM, as the status line shows for a signalled command.
  k31::testing::controller("fault signal 'echo signal'");
  RunOutcome outcome = run(*connection, "echo signal");
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(
      outcome.error->message.starts_with("echo signal: Process exited with status 143 from signal TERM"))
      << outcome.error->message;
  // A signal ends only that channel, so the next command on the same connection must still
  // succeed.
  EXPECT_FALSE(run(*connection, "true").error) << "the connection serves on";
}

TEST_F(RunTest, ConnectionCutAfterTheCommandLeavesNoExitStatus) {
  // cut-after runs the command and then drops the connection, so neither an exit status nor a
  // signal arrives.
  k31::testing::controller("fault cut-after 'echo cut'");
  RunOutcome outcome = run(*connection, "echo cut");
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->message.starts_with(
      "echo cut: wait: remote command exited without exit status or exit signal"))
      << outcome.error->message;
  EXPECT_TRUE(run(*connection, "true").error) << "the connection is gone";
}

TEST_F(RunTest, ConnectionCutBeforeTheCommandFailsItAndTheNext) {
  k31::testing::controller("fault cut-before 'echo never'");
  RunOutcome outcome = run(*connection, "echo never");
  ASSERT_TRUE(outcome.error);
  // Only the command prefix is fixed; the rest is the underlying transport error.
  EXPECT_TRUE(outcome.error->message.starts_with("echo never: ")) << outcome.error->message;
  EXPECT_EQ(outcome.output, "");
  EXPECT_TRUE(run(*connection, "true").error);
}

TEST_F(RunTest, OutputWithoutEndIsCutOffAndTheConnectionServesOn) {
  // Produces 100,000,000 bytes, far above the 16 MiB limit; the output is discarded whole, not
  // truncated, and the next command on the same connection must still work.
  const std::string flood = "yes 0123456789abcdef | head -c 100000000";
  RunOutcome outcome = run(*connection, flood);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->message,
            "Die Ausgabe von " + flood + " ist größer als 16 MiB und wurde verworfen.");
  EXPECT_EQ(outcome.output, "");
  RunOutcome next = run(*connection, "echo weiter");
  EXPECT_FALSE(next.error);
  EXPECT_EQ(next.output, "weiter\n");
}

}  // namespace
}  // namespace k31::netzwerk
