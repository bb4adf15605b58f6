/*
 * Reads and updates the known_hosts file that pins each controller's host key. verify holds the
 * store's mutex while it reads the whole file and scans it for the host name. For a name not yet
 * listed, it appends a line and swaps the file in through a synced temporary file. Base64 for the
 * key field is coded here, and names unfit for the line format are accepted without being
 * recorded.
 */
#include "netzwerk/ssh/known_hosts.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "netzwerk/ssh/credentials.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace k31::netzwerk {
namespace {

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isFieldSpace(char c) { return c == ' ' || c == '\t'; }

// Runs of blanks and tabs separate fields and no empty fields are produced, so "a  b\tc" gives
// three fields.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isFieldSpace(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isFieldSpace(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Each comma-separated name is compared exactly; no pattern or hash matching is done.
bool namesInclude(std::string_view names, std::string_view name) {
  while (true) {
    std::size_t comma = names.find(',');
    if (names.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) return false;
    names.remove_prefix(comma + 1);
  }
}

// Names that would break the line format or read as a marker, hash or pattern negation
// are not recorded; such hosts cannot be resolved anyway.
bool canBeRecorded(std::string_view name) {
  if (name.empty() || name[0] == '#' || name[0] == '|' || name[0] == '@' || name[0] == '!') return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // Control characters, the blank, DEL and commas would split the line or the name list.
    if (byte <= 0x20 || byte == 0x7F || c == ',') return false;
  }
  return true;
}

std::optional<std::string> readStore(const std::filesystem::path& file, bool& missing) {
  std::error_code error;
  std::filesystem::file_type type = std::filesystem::status(file, error).type();
  // A missing file reads as an empty store. A status error or a directory in its place gives
  // nullopt, which verify reports as unreadable.
  missing = type == std::filesystem::file_type::not_found;
  if (missing) return std::string();
  if (type != std::filesystem::file_type::regular) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::string randomSuffix() {
  Result<std::string> random = platform::secureRandomBytes(6);
  if (!random) return "tmp";
  std::string hex;
  for (unsigned char byte : *random) {
    hex.push_back("0123456789abcdef"[byte >> 4]);
    hex.push_back("0123456789abcdef"[byte & 0x0F]);
  }
  return hex;
}

// Written to the disk before it is renamed over the store, so a crash leaves either the
// old or the new file, never a piece of one.
bool writeDurably(const std::filesystem::path& file, std::string_view text) {
#ifdef _WIN32
  std::FILE* out = _wfopen(file.c_str(), L"wb");
#else
  std::FILE* out = std::fopen(file.c_str(), "wb");
#endif
  if (out == nullptr) return false;
  // The data is flushed from the C buffer and then forced to the disk before closing. If any step
  // fails, including fclose, the result is false.
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
#ifdef _WIN32
  written = written && _commit(_fileno(out)) == 0;
#else
  written = written && fsync(fileno(out)) == 0;
#endif
  return std::fclose(out) == 0 && written;
}

void replaceStore(const std::filesystem::path& file, const std::string& text, bool existed) {
  std::error_code error;
  // Errors collect in error and are never reported, so a store that cannot be written only loses
  // the new line.
  std::filesystem::create_directories(file.parent_path(), error);
  std::filesystem::path temporary = file;
  // The temporary file sits beside the store, for example known_hosts.3f9a0c1b2d4e.tmp, so the
  // rename stays within one folder.
  temporary += "." + randomSuffix() + ".tmp";
  if (!writeDurably(temporary, text)) {
    std::filesystem::remove(temporary, error);
    return;
  }
  if (existed) {
    // The existing store's permissions are copied to the temporary file first, because the rename
    // replaces the store along with its mode.
    std::filesystem::permissions(temporary, std::filesystem::status(file, error).permissions(), error);
  }
  std::filesystem::rename(temporary, file, error);
  if (error) std::filesystem::remove(temporary, error);
}

}  // namespace

std::string knownHostsName(std::string_view host, int port) {
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string bytes;
  unsigned int bits = 0;
  int count = 0;
  for (char c : text) {
    // Decoding stops at the first '=' and drops leftover bits short of a byte: "TWE=" gives 19, 22
    // and 4, which decode to "Ma".
    if (c == '=') break;
    std::size_t value = base64Alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned int>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

std::string encodeBase64(std::string_view bytes) {
  std::string text;
  unsigned int bits = 0;
  int count = 0;
  for (unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      text.push_back(base64Alphabet[(bits >> count) & 0x3F]);
    }
  }
  // The last partial group is padded with zero bits, then the text with '=' to a multiple of 4:
  // "Ma" encodes to "TWE=".
  if (count > 0) text.push_back(base64Alphabet[(bits << (6 - count)) & 0x3F]);
  while (text.size() % 4 != 0) text.push_back('=');
  return text;
}

Result<HostKeyVerdict> HostKeyStore::verify(std::string_view name, const HostKey& key) {
  // The lock covers reading, scanning and rewriting, so two dials in this process to new hosts
  // cannot both append to the same old text and lose a line.
  std::lock_guard<std::mutex> guard(lock_);
  bool missing = false;
  std::optional<std::string> text = readStore(file_, missing);
  if (!text) {
    return Error{"Die Datei " + pathText(file_) +
                 " mit den bekannten Host-Schlüsseln kann nicht gelesen werden."};
  }

  int changedLine = 0;
  std::string_view rest = *text;
  for (int number = 1; !rest.empty(); ++number) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string_view> fields = splitFields(line);
    // Comments, marker lines and lines without name, type and key are skipped but still counted,
    // so the reported line number matches the file.
    if (fields.size() < 3 || fields[0].starts_with('#') || fields[0].starts_with('@')) continue;
    if (!namesInclude(fields[0], name)) continue;
    std::optional<std::string> blob = decodeBase64(fields[2]);
    // A full match is accepted at once, even if an earlier line for the name held another key. A
    // different type or an undecodable key field counts as a different key.
    if (fields[1] == key.type && blob && *blob == key.blob) return HostKeyVerdict{};
    // Only the first mismatching line is reported.
    if (changedLine == 0) changedLine = number;
  }
  if (changedLine != 0) return HostKeyVerdict{true, changedLine};

  if (canBeRecorded(name)) {
    std::string updated = *text;
    // A file without a final line feed gets one, so the new entry starts on a line of its own.
    if (!updated.empty() && updated.back() != '\n') updated += '\n';
    updated += std::string(name) + " " + key.type + " " + encodeBase64(key.blob) + "\n";
    replaceStore(file_, updated, !missing);
  }
  return HostKeyVerdict{};
}

std::string hostKeyChangedText(std::string_view fingerprint, const std::filesystem::path& file, int line) {
  return "Der Controller zeigt einen anderen Host-Schlüssel (" + std::string(fingerprint) +
         ") als beim ersten Kontakt. Der bisherige Schlüssel steht in " + pathText(file) + ", Zeile " +
         std::to_string(line) +
         ". Wurde der Controller ausgetauscht, diese Zeile löschen und erneut verbinden; sonst antwortet "
         "unter dieser Adresse womöglich ein fremdes Gerät.";
}

}  // namespace k31::netzwerk
