/*
 * Reads request bodies into apiRequest and writes settings, save results and errors as JSON text
 * for the page. decodeApiRequest turns invalid UTF-8 into U+FFFD, then streams the text through
 * nlohmann's SAX parser into RequestFiller. RequestFiller keeps a stack of entered object scopes
 * and the field named by the last key, copies known string fields and the reboot boolean, and
 * skips everything else by counting the depth of ignored containers. On the way out every text
 * goes through jsonText, and encodeJson escapes characters that matter inside HTML.
 */
#include "app/api_json.h"

#include <cstddef>
#include <exception>
#include <vector>

namespace k31::app {

namespace {

using nlohmann::json;

enum class Field { none, conn, settings, reboot, host, mode, address, netmask, gateway, dns };
enum class Scope { request, conn, settings };

// Folds only A to Z, so "HOST" matches "host" while all other bytes must be equal.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct NamedField {
  std::string_view key;
  Field field;
};

// Each scope has its own table, so a key counts only in its own object: "host" inside "settings"
// is ignored.
constexpr NamedField requestFields[] = {
    {"conn", Field::conn}, {"settings", Field::settings}, {"reboot", Field::reboot}};
constexpr NamedField connFields[] = {{"host", Field::host}};
constexpr NamedField settingsFields[] = {{"mode", Field::mode},
                                         {"address", Field::address},
                                         {"netmask", Field::netmask},
                                         {"gateway", Field::gateway},
                                         {"dns", Field::dns}};

template <std::size_t N>
Field lookUp(const NamedField (&fields)[N], std::string_view key) {
  for (const auto& named : fields) {
    if (equalsIgnoringAsciiCase(named.key, key)) return named.field;
  }
  return Field::none;
}

// Fills the request in document order while the parser walks the value, so neither
// parsing nor filling recurses, however deep the input nests. The parser rejects the
// whole value on any syntax error; the caller then drops what was filled.
class RequestFiller final : public nlohmann::json_sax<json> {
 public:
  apiRequest request;

  bool null() override { return skipValue(); }
  bool boolean(bool value) override {
    // Reboot is set only by a JSON boolean; the string "true" matches no text field and is
    // dropped.
    if (reading() && pending_ == Field::reboot) request.Reboot = value;
    return skipValue();
  }
  bool number_integer(number_integer_t) override { return skipValue(); }
  bool number_unsigned(number_unsigned_t) override { return skipValue(); }
  bool number_float(number_float_t, const string_t&) override { return skipValue(); }
  bool binary(binary_t&) override { return skipValue(); }

  // A repeated key is read again, so its last string value wins.
  bool string(string_t& value) override {
    if (reading()) {
      if (std::string* text = textField(pending_)) *text = value;
    }
    return skipValue();
  }

  // The outermost object opens the request scope, and an object under "conn" or "settings" opens
  // that scope. Any other object, such as one under "host" or inside a skipped part, only raises
  // ignoredDepth_, so an outermost array or scalar fills nothing.
  bool start_object(std::size_t) override {
    if (!reading()) {
      ++ignoredDepth_;
    } else if (scopes_.empty()) {
      scopes_.push_back(Scope::request);
    } else if (pending_ == Field::conn) {
      scopes_.push_back(Scope::conn);
    } else if (pending_ == Field::settings) {
      scopes_.push_back(Scope::settings);
    } else {
      ++ignoredDepth_;
    }
    return skipValue();
  }

  bool key(string_t& name) override {
    if (reading() && !scopes_.empty()) pending_ = fieldOf(scopes_.back(), name);
    return true;
  }

  bool end_object() override { return leave(); }

  bool start_array(std::size_t) override {
    ++ignoredDepth_;
    return skipValue();
  }

  bool end_array() override { return leave(); }

  // Returning false stops the parse, so sax_parse reports failure and decodeApiRequest returns an
  // empty request.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool reading() const { return ignoredDepth_ == 0; }

  // Every value clears pending_, so a key applies only to the one value after it.
  bool skipValue() {
    pending_ = Field::none;
    return true;
  }

  // Skipped containers always lie inside the entered scopes, so a closing bracket first undoes
  // ignored depth and only then leaves a scope.
  bool leave() {
    if (ignoredDepth_ > 0) {
      --ignoredDepth_;
    } else if (!scopes_.empty()) {
      scopes_.pop_back();
    }
    return true;
  }

  static Field fieldOf(Scope scope, std::string_view key) {
    switch (scope) {
      case Scope::request:
        return lookUp(requestFields, key);
      case Scope::conn:
        return lookUp(connFields, key);
      case Scope::settings:
        return lookUp(settingsFields, key);
    }
    return Field::none;
  }

  std::string* textField(Field field) {
    switch (field) {
      case Field::host:
        return &request.Conn.Host;
      case Field::mode:
        return &request.Settings.Mode;
      case Field::address:
        return &request.Settings.Address;
      case Field::netmask:
        return &request.Settings.Netmask;
      case Field::gateway:
        return &request.Settings.Gateway;
      case Field::dns:
        return &request.Settings.DNS;
      default:
        return nullptr;
    }
  }

  std::vector<Scope> scopes_;
  std::size_t ignoredDepth_ = 0;
  Field pending_ = Field::none;
};

// Length of the valid UTF-8 sequence at the start of text, or 0 if there is none.
std::size_t validSequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Leads C0 and C1 would start overlong forms and fall through to 0; "\xC3\xA9" gives 2.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // An E0 lead needs a second byte from A0 up, which rules out overlong three-byte forms.
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // An F0 lead needs a second byte from 90 up, which rules out overlong four-byte forms.
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

apiRequest decodeApiRequest(std::string_view body) {
  // A byte-order mark is not JSON; the parser would otherwise skip it.
  if (body.starts_with(byteOrderMark)) return {};
  // Parsing the repaired text means a stray byte inside a string becomes U+FFFD there instead of
  // failing the whole parse.
  std::string text = toValidUtf8(body);
  RequestFiller filler;
  try {
    // strict false stops after the first value, so any bytes after it are ignored; any exception
    // also yields an empty request.
    if (!json::sax_parse(text.begin(), text.end(), &filler, json::input_format_t::json, /*strict=*/false)) {
      return {};
    }
  } catch (const std::exception&) {
    return {};
  }
  return filler.request;
}

// Every string written passes through here, so dump never meets invalid UTF-8.
JsonValue jsonText(std::string_view text) { return JsonValue(toValidUtf8(text)); }

JsonValue toJson(const netzwerk::NetSettings& settings) {
  JsonValue object = JsonValue::object();
  object["mode"] = jsonText(settings.Mode);
  object["address"] = jsonText(settings.Address);
  object["netmask"] = jsonText(settings.Netmask);
  object["gateway"] = jsonText(settings.Gateway);
  object["dns"] = jsonText(settings.DNS);
  return object;
}

JsonValue toJson(const SaveResult& result) {
  JsonValue object = JsonValue::object();
  object["unchanged"] = result.Unchanged;
  object["backup"] = jsonText(result.Backup);
  object["rebooting"] = result.Rebooting;
  return object;
}

JsonValue errorJson(std::string_view message) {
  JsonValue object = JsonValue::object();
  object["error"] = jsonText(message);
  return object;
}

std::string encodeJson(const JsonValue& value) {
  std::string compact = value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
  std::string out;
  out.reserve(compact.size() + 1);
  // In compact output these characters can only stand inside strings.
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (compact.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (compact.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  out += '\n';
  return out;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Scanning resumes one byte after an invalid one, so the cut-off sequence "\xE2\x80" becomes
    // two U+FFFD.
    std::size_t length = validSequenceLength(text.substr(i));
    if (length == 0) {
      out += replacementCharacter;
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace k31::app
