#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "netzwerk/net_settings.h"
#include "util/result.h"

// The JSON records exchanged with the page, and how they are read and written.
namespace k31::app {

using JsonValue = nlohmann::ordered_json;

// Names the controller.
struct Conn {
  std::string Host;  // "host"
};

// The body of every API call; each operation reads only the fields it needs.
struct apiRequest {
  app::Conn Conn;                  // "conn"
  netzwerk::NetSettings Settings;  // "settings"
  bool Reboot = false;             // "reboot"
};

// The answer of a successful save.
struct SaveResult {
  bool Unchanged = false;  // "unchanged"
  std::string Backup;      // "backup": backup paths joined by LF
  bool Rebooting = false;  // "rebooting"
};

// The function behind one API route.
using apiOperation = std::function<Result<JsonValue>(const apiRequest&)>;

// Fills a fresh request from the first JSON value of body, as far as it can. Never fails:
// an empty, malformed or unfinished value, or one that is not an object, fills nothing.
apiRequest decodeApiRequest(std::string_view body);

JsonValue jsonText(std::string_view text);
JsonValue toJson(const netzwerk::NetSettings& settings);
JsonValue toJson(const SaveResult& result);
JsonValue errorJson(std::string_view message);

// One compact JSON value and a line feed, safe to embed in HTML.
std::string encodeJson(const JsonValue& value);

// Each byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view text);

}  // namespace k31::app
