/*
 * Checks readFile, readConfig and writeFile, which act on controller files only through shell
 * commands run over a Connection. ScriptedConnection stands in for that connection. It hands out
 * scripted outcomes in order, checks each command and its standard input against the script, and
 * flags both extra commands and steps left unused. The tests fix the exact command sequence: test
 * -f then cat for reading, and an optional cp backup, cat into a .new file, mv plus sync and a
 * read-back for writing. They also fix which run errors count as a missing file and which German
 * messages reach the user.
 */
#include "netzwerk/ssh/remote_files.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace k31::netzwerk {
namespace {

// One expected command: its text, its standard input and what it gives back.
struct Step {
  std::string command;
  // nullopt means the command must get no standard input at all, which is not the same as an empty
  // string.
  std::optional<std::string> input;
  RunOutcome outcome;
};

// An outcome with the given output and no error.
RunOutcome ok(std::string output = "") { return {std::move(output), std::nullopt}; }
// A failed outcome; its output can still carry partial text.
RunOutcome fails(std::string message, std::string output = "") {
  return {std::move(output), Error{std::move(message)}};
}

// A connection that answers from a script and checks that the commands come in its order.
class ScriptedConnection : public Connection {
 public:
  // The steps go into a deque so run can take them from the front.
  explicit ScriptedConnection(std::vector<Step> script) : script_(script.begin(), script.end()) {}
  // Leftover steps mean the code stopped earlier than the script expects. Only the first leftover
  // command is reported.
  ~ScriptedConnection() override { EXPECT_TRUE(script_.empty()) << "not run: " << script_.front().command; }

  RunOutcome run(std::string_view command, std::optional<std::string_view> input) override {
    // An extra command fails the test but still returns an error outcome, so the code under test
    // can finish.
    if (script_.empty()) {
      ADD_FAILURE() << "unexpected command: " << command;
      return fails("unexpected");
    }
    Step step = std::move(script_.front());
    script_.pop_front();
    EXPECT_EQ(command, step.command);
    // Presence is compared on its own, so absent input and empty input stay distinct.
    EXPECT_EQ(input.has_value(), step.input.has_value()) << command;
    if (input && step.input) {
      EXPECT_EQ(*input, *step.input) << command;
    }
    return step.outcome;
  }

 private:
  std::deque<Step> script_;
};

const std::string path = "/boot/Tevrane/Network/dns";

TEST(ReadFile, ExistingFileComesBackByteForByte) {
  // The length 24 is given because the bytes include a NUL. CR LF, the NUL, a lone CR and a high
  // byte check that cat output comes back unchanged.
  const std::string bytes("nameserver 1.1.1.1\r\n\0\xff\rx", 24);
  ScriptedConnection connection(
      {{"test -f " + path, std::nullopt, ok()}, {"cat " + path, std::nullopt, ok(bytes)}});
  Result<RemoteFile> file = readFile(connection, path);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->exists);
  EXPECT_EQ(file->content, bytes);
}

// What run reports when test -f answers "no": status 1 and nothing on standard error.
RunOutcome plainNo(const std::string& file) {
  return fails("test -f " + file + ": Process exited with status 1 ");
}

TEST(ReadFile, APlainNoFromTheExistenceTestMeansMissing) {
  ScriptedConnection connection({{"test -f " + path, std::nullopt, plainNo(path)}});
  Result<RemoteFile> file = readFile(connection, path);
  ASSERT_TRUE(file);
  // This exact answer is read as a missing file, and its content is empty.
  EXPECT_FALSE(file->exists);
  EXPECT_EQ(file->content, "");
}

TEST(ReadFile, AnExistenceTestWithoutAnAnswerIsAnErrorNotAMissingFile) {
  const std::string test = "test -f " + path;
  // Each message differs from the plain no in one way: a time-out, a signal, text on standard
  // error, another status, a lost exit status or a refused session. All of them yield the same
  // read error.
  const std::pair<const char*, std::string> cases[] = {
      {"time-out", "Zeitüberschreitung bei: " + test},
      {"signal", test + ": Process exited with status 143 from signal TERM "},
      {"status 1 with a complaint", test + ": Process exited with status 1 sh: test: I/O error"},
      {"another status", test + ": Process exited with status 2 "},
      {"connection lost", test + ": wait: remote command exited without exit status or exit signal "},
      {"session refused", "ssh: rejected: connect failed (open failed)"},
  };
  for (const auto& [reason, message] : cases) {
    ScriptedConnection connection({{test, std::nullopt, fails(message)}});
    Result<RemoteFile> file = readFile(connection, path);
    ASSERT_FALSE(file) << reason;
    // The message names only the path, never the run error.
    EXPECT_EQ(file.error().message, "Datei /boot/Tevrane/Network/dns konnte nicht gelesen werden.") << reason;
  }
}

TEST(ReadFile, FailedReadNamesThePathOnly) {
  ScriptedConnection connection({{"test -f " + path, std::nullopt, ok()},
                                 {"cat " + path, std::nullopt, fails("cat: Permission denied", "partial")}});
  // Neither the cat error nor the partial output appears in the message.
  Result<RemoteFile> file = readFile(connection, path);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "Datei /boot/Tevrane/Network/dns konnte nicht gelesen werden.");
}

TEST(ReadConfig, MissingFileOrAnExistenceTestWithoutAnswerIsNotFound) {
  const std::string config = "/boot/Tevrane/Network/config";
  // For readConfig, a time-out from the existence test counts as not found, while readFile reports
  // it as a read error.
  for (const RunOutcome& tested : {plainNo(config), fails("Zeitüberschreitung bei: test -f " + config)}) {
    ScriptedConnection connection({{"test -f " + config, std::nullopt, tested}});
    Result<std::string> content = readConfig(connection);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().message,
              "Datei /boot/Tevrane/Network/config wurde auf dem Controller nicht gefunden.");
  }
}

TEST(ReadConfig, ReadErrorPassesUnchangedAndContentOtherwise) {
  ScriptedConnection failing({{"test -f /boot/Tevrane/Network/config", std::nullopt, ok()},
                              {"cat /boot/Tevrane/Network/config", std::nullopt, fails("x")}});
  Result<std::string> config = readConfig(failing);
  ASSERT_FALSE(config);
  // A failing cat passes readFile's message through unchanged.
  EXPECT_EQ(config.error().message, "Datei /boot/Tevrane/Network/config konnte nicht gelesen werden.");

  ScriptedConnection working({{"test -f /boot/Tevrane/Network/config", std::nullopt, ok()},
                              {"cat /boot/Tevrane/Network/config", std::nullopt, ok("auto eth0\n")}});
  Result<std::string> content = readConfig(working);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "auto eth0\n");
}

// writeFile takes the stamp as an argument, so the backup name path + ".bak_" + stamp is fixed and
// the expected commands are exact.
const std::string stamp = "20250131_235959";
const std::string backupPath = path + ".bak_" + stamp;
const std::string copyCommand = "cp " + path + " " + backupPath;
// New content goes to a .new file first. It replaces the target only through mv -f, which is
// followed by sync.
const std::string writeCommand = "cat > " + path + ".new";
const std::string replaceCommand = "mv -f " + path + ".new " + path + " && sync";
const std::string content = "nameserver 9.9.9.9\r\n";

// backup selects the cp step and script lists every expected command. backupPath is what the
// outcome must report, and error is the expected message or nullopt.
struct WriteCase {
  const char* reason;
  bool backup;
  std::vector<Step> script;
  std::string backupPath;
  std::optional<std::string> error;
};

TEST(WriteFile, EachStepInOrderAndTheFirstFailureEndsIt) {
  const std::string runError = "cat > x: Process exited with status 1 sh: read-only";
  // backupPath is set once the copy succeeds and stays set after later failures. The copy, write
  // and replace messages carry the run error text, while every read-back failure gives one message
  // without it.
  const std::vector<WriteCase> cases = {
      {"all steps with backup",
       true,
       {{copyCommand, std::nullopt, ok()},
        {writeCommand, content, ok()},
        {replaceCommand, std::nullopt, ok()},
        {"test -f " + path, std::nullopt, ok()},
        {"cat " + path, std::nullopt, ok(content)}},
       backupPath,
       std::nullopt},
      {"without backup no copy is made",
       false,
       {{writeCommand, content, ok()},
        {replaceCommand, std::nullopt, ok()},
        {"test -f " + path, std::nullopt, ok()},
        {"cat " + path, std::nullopt, ok(content)}},
       "",
       std::nullopt},
      {"failed copy changes nothing and returns no backup",
       true,
       {{copyCommand, std::nullopt, fails(runError)}},
       "",
       "Backup von " + path + " konnte nicht angelegt werden: " + runError},
      {"failed write keeps the backup path",
       true,
       {{copyCommand, std::nullopt, ok()}, {writeCommand, content, fails(runError)}},
       backupPath,
       "Schreiben von " + path + " fehlgeschlagen: " + runError},
      {"failed rename",
       true,
       {{copyCommand, std::nullopt, ok()},
        {writeCommand, content, ok()},
        {replaceCommand, std::nullopt, fails("Zeitüberschreitung bei: " + replaceCommand)}},
       backupPath,
       "Ersetzen von " + path + " fehlgeschlagen: Zeitüberschreitung bei: " + replaceCommand},
      {"read back differs",
       false,
       {{writeCommand, content, ok()},
        {replaceCommand, std::nullopt, ok()},
        {"test -f " + path, std::nullopt, ok()},
        {"cat " + path, std::nullopt, ok(content + "x")}},
       "",
       "Prüfung von " + path + " nach dem Schreiben fehlgeschlagen."},
      {"read back fails",
       true,
       {{copyCommand, std::nullopt, ok()},
        {writeCommand, content, ok()},
        {replaceCommand, std::nullopt, ok()},
        {"test -f " + path, std::nullopt, ok()},
        {"cat " + path, std::nullopt, fails(runError)}},
       backupPath,
       "Prüfung von " + path + " nach dem Schreiben fehlgeschlagen."},
      {"file missing after the rename",
       false,
       {{writeCommand, content, ok()},
        {replaceCommand, std::nullopt, ok()},
        {"test -f " + path, std::nullopt, fails(runError)}},
       "",
       "Prüfung von " + path + " nach dem Schreiben fehlgeschlagen."},
  };
  for (const WriteCase& c : cases) {
    // SCOPED_TRACE adds the case reason to each failure, including failures raised inside the
    // connection.
    SCOPED_TRACE(c.reason);
    // The connection is destroyed at the end of each iteration, so its leftover-step check runs
    // for each case.
    ScriptedConnection connection(c.script);
    WriteOutcome outcome = writeFile(connection, path, content, c.backup, stamp);
    EXPECT_EQ(outcome.backupPath, c.backupPath);
    EXPECT_EQ(outcome.error.has_value(), c.error.has_value());
    // Messages are compared only when both sides have one; the line above already flags a mismatch
    // in presence.
    if (outcome.error && c.error) {
      EXPECT_EQ(outcome.error->message, *c.error);
    }
  }
}

TEST(WriteFile, EmptyContentIsSentAsZeroBytesAndAMissingFileReadsAsEmpty) {
  // Empty content is sent as an empty input string rather than as no input. The plain no from the
  // read-back counts as an empty file, which equals the empty content, so no error results.
  ScriptedConnection connection({{writeCommand, std::string(), ok()},
                                 {replaceCommand, std::nullopt, ok()},
                                 {"test -f " + path, std::nullopt, plainNo(path)}});
  WriteOutcome outcome = writeFile(connection, path, "", false, stamp);
  EXPECT_EQ(outcome.backupPath, "");
  EXPECT_FALSE(outcome.error);
}

}  // namespace
}  // namespace k31::netzwerk
