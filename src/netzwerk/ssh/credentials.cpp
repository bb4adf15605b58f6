/*
 * Finds the controller's service account. Two environment variables take precedence; otherwise the
 * credentials file in the configuration folder is checked, refused on non-Windows systems when
 * others can read it, read in full and parsed line by line. A missing file, an unreadable file and
 * a file lacking a line all give the same message naming the file.
 */
#include "netzwerk/ssh/credentials.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/platform.h"

namespace k31::netzwerk {
namespace {

// Editors on Windows like to put a byte-order mark in front of the first line.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Binary mode keeps carriage returns, which parseAccessFile strips itself.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

Error missingAccount(const std::filesystem::path& file) {
  return Error{"Keine Zugangsdaten für den Controller gefunden – bitte " + pathText(file) +
               " anlegen (Zeilen user=… und password=…)."};
}

}  // namespace

std::string pathText(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<ServiceAccount> parseAccessFile(std::string_view text) {
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  std::optional<std::string> user;
  std::optional<std::string> password;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only a CR directly before a line feed is removed.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    std::size_t equals = line.find('=');
    // The key is everything before the first '=', untrimmed, so "user = x" sets nothing, while the
    // value may contain more '=' signs. A later line for the same key replaces an earlier one, and
    // "password=" sets an empty password.
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (key == "user") user = std::string(value);
    if (key == "password") password = std::string(value);
  }
  if (!user || !password) return std::nullopt;
  return ServiceAccount{std::move(*user), std::move(*password)};
}

Result<ServiceAccount> loadServiceAccount(const std::filesystem::path& configDir) {
  const char* user = std::getenv(userVariable);
  const char* password = std::getenv(passwordVariable);
  // If only one variable is set, both are ignored and the file is used.
  if (user != nullptr && password != nullptr) return ServiceAccount{user, password};

  std::filesystem::path file = configDir / accessFileName;
  std::error_code ignored;
  // The error_code overload makes a status failure count as no file instead of throwing.
  if (!std::filesystem::is_regular_file(file, ignored)) return missingAccount(file);
#ifndef _WIN32
  if (!platform::isPrivateToOwner(file)) {
    return Error{"Die Datei " + pathText(file) +
                 " ist für andere Benutzer lesbar und wird deshalb nicht verwendet."};
  }
#endif
  std::optional<std::string> text = readWholeFile(file);
  if (!text) return missingAccount(file);
  std::optional<ServiceAccount> account = parseAccessFile(*text);
  if (!account) return missingAccount(file);
  return std::move(*account);
}

}  // namespace k31::netzwerk
