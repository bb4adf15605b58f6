#include "netzwerk/ssh/remote_files.h"

namespace k31::netzwerk {

Result<RemoteFile> readFile(Connection& connection, std::string_view path) {
  const std::string pathText(path);
  if (run(connection, "test -f " + pathText).error) return RemoteFile{};
  RunOutcome read = run(connection, "cat " + pathText);
  if (read.error) return Error{"Datei " + pathText + " konnte nicht gelesen werden."};
  return RemoteFile{std::move(read.output), true};
}

Result<std::string> readConfig(Connection& connection) {
  Result<RemoteFile> file = readFile(connection, configPath);
  if (!file) return file.error();
  if (!file->exists) {
    return Error{"Datei " + std::string(configPath) + " wurde auf dem Controller nicht gefunden."};
  }
  return std::move(file->content);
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
