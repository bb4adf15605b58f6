#include "netzwerk/ssh/remote_files.h"

#include "netzwerk/ssh/client_messages.h"

namespace k31::netzwerk {
namespace {

enum class Existence { present, absent, unknown };

// Only a clean "no" from test (status 1, nothing on standard error) means the file is not
// there. A test that did not run to its answer (time-out, signal, lost connection, an error
// of its own) leaves it open: taken for "absent", a save would rewrite an existing file from
// nothing and without a backup.
Existence existenceOf(Connection& connection, const std::string& path) {
  const std::string command = "test -f " + path;
  RunOutcome tested = run(connection, command);
  if (!tested.error) return Existence::present;
  if (tested.error->message == commandFailure(command, exitStatusFailure(1), "")) return Existence::absent;
  return Existence::unknown;
}

Error unreadable(const std::string& path) { return Error{"Datei " + path + " konnte nicht gelesen werden."}; }

Result<std::string> readPresent(Connection& connection, const std::string& path) {
  RunOutcome read = run(connection, "cat " + path);
  if (read.error) return unreadable(path);
  return std::move(read.output);
}

}  // namespace

Result<RemoteFile> readFile(Connection& connection, std::string_view path) {
  const std::string pathText(path);
  Existence existence = existenceOf(connection, pathText);
  if (existence == Existence::absent) return RemoteFile{};
  if (existence == Existence::unknown) return unreadable(pathText);
  Result<std::string> content = readPresent(connection, pathText);
  if (!content) return content.error();
  return RemoteFile{std::move(*content), true};
}

// An existence test that did not answer counts as a missing file here: either way there is
// nothing to show, and the message names the file.
Result<std::string> readConfig(Connection& connection) {
  const std::string path(configPath);
  if (existenceOf(connection, path) != Existence::present) {
    return Error{"Datei " + path + " wurde auf dem Controller nicht gefunden."};
  }
  return readPresent(connection, path);
}

WriteOutcome writeFile(Connection& connection, std::string_view path, std::string_view content, bool backup,
                       std::string_view stamp) {
  const std::string pathText(path);
  const std::string temporary = pathText + ".new";
  std::string backupPath;
  if (backup) {
    std::string copy = pathText + ".bak_" + std::string(stamp);
    RunOutcome copied = run(connection, "cp " + pathText + " " + copy);
    if (copied.error) {
      return {"",
              Error{"Backup von " + pathText + " konnte nicht angelegt werden: " + copied.error->message}};
    }
    backupPath = std::move(copy);
  }

  RunOutcome written = run(connection, "cat > " + temporary, content);
  if (written.error) {
    return {backupPath, Error{"Schreiben von " + pathText + " fehlgeschlagen: " + written.error->message}};
  }
  RunOutcome replaced = run(connection, "mv -f " + temporary + " " + pathText + " && sync");
  if (replaced.error) {
    return {backupPath, Error{"Ersetzen von " + pathText + " fehlgeschlagen: " + replaced.error->message}};
  }

  Result<RemoteFile> readBack = readFile(connection, path);
  if (!readBack || readBack->content != content) {
    return {backupPath, Error{"Prüfung von " + pathText + " nach dem Schreiben fehlgeschlagen."}};
  }
  return {backupPath, std::nullopt};
}

}  // namespace k31::netzwerk
