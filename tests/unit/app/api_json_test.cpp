/*
 * Tests decodeApiRequest and encodeJson with table-driven cases. The decode cases show that only
 * the first JSON value counts and that an invalid or non-object value fills nothing. They also
 * show that keys match ignoring ASCII case, that fields of the wrong type are skipped, and that
 * later duplicates override earlier ones. The encode cases pair a value with its exact bytes:
 * compact output with a trailing line feed, HTML characters and line separators escaped, and
 * invalid UTF-8 replaced byte by byte. A final test parses an encoding back with nlohmann::json.
 */
#include "app/api_json.h"

#include <gtest/gtest.h>

#include <string>

namespace k31::app {
namespace {

// The fields after host default to empty or false, so a short row states only the expected host
// and expects nothing else filled.
struct DecodeCase {
  const char* reason;
  std::string body;
  std::string host;
  std::string mode = "";
  std::string dns = "";
  bool reboot = false;
};

class DecodeApiRequest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeApiRequest, FillsWhatTheFirstValueHolds) {
  const DecodeCase& c = GetParam();
  apiRequest request = decodeApiRequest(c.body);
  EXPECT_EQ(request.Conn.Host, c.host);
  EXPECT_EQ(request.Settings.Mode, c.mode);
  EXPECT_EQ(request.Settings.DNS, c.dns);
  EXPECT_EQ(request.Reboot, c.reboot);
}

// Builds depth brackets followed by as many closers; for example, depth 3 gives "[[[]]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The last two rows check that 30000 nested arrays under an unknown key are skipped, so later keys
// still count, and that 65536 unclosed brackets fill nothing.
const DecodeCase decodeCases[] = {
    {"empty_body", "", ""},
    {"plain_words", "ein paar Wörter", ""},
    {"only_white_space", " \n\t ", ""},
    {"full_request",
     R"({"conn":{"host":"10.1.2.3"},"settings":{"mode":"static","address":"a","netmask":"/24",)"
     R"("gateway":"g","dns":"1.1.1.1 8.8.8.8"},"reboot":true})",
     "10.1.2.3", "static", "1.1.1.1 8.8.8.8", true},
    {"keys_ignore_ascii_case", R"({"CONN":{"Host":"h"},"Settings":{"MODE":"dhcp"},"reBOOT":true})", "h",
     "dhcp", "", true},
    {"non_ascii_key_is_not_folded", "{\"conn\":{\"ho\xC5\xBFt\":\"h\"}}", ""},
    {"wrong_type_is_skipped_others_filled", R"({"reboot":"true","conn":{"host":"h"},"settings":{"mode":5}})",
     "h"},
    {"object_where_text_expected_is_skipped", R"({"conn":{"host":{"x":"y"}},"settings":{"dns":"d"}})", "", "",
     "d"},
    {"text_where_object_expected_is_skipped", R"({"conn":"h","settings":["static"],"reboot":true})", "", "",
     "", true},
    {"null_leaves_field_empty", R"({"conn":{"host":null},"reboot":null})", ""},
    {"null_after_value_keeps_it", R"({"conn":{"host":"h","host":null}})", "h"},
    {"last_duplicate_wins", R"({"conn":{"host":"a"},"conn":{"host":"b"},"reboot":true,"reboot":false})", "b"},
    {"repeated_object_keeps_earlier_fields", R"({"settings":{"mode":"static"},"settings":{"dns":"d"}})", "",
     "static", "d"},
    {"unknown_keys_and_subtrees_ignored",
     R"({"x":{"conn":{"host":"no"},"host":"no"},"y":[{"conn":{"host":"no"}}],"conn":{"z":1,"host":"h"}})",
     "h"},
    {"known_key_in_wrong_object_ignored", R"({"host":"no","settings":{"host":"no","reboot":true}})", ""},
    {"trailing_bytes_ignored", R"({"conn":{"host":"h"}} trailing {garbage)", "h"},
    {"second_value_ignored", R"({"conn":{"host":"h"}}{"conn":{"host":"other"}})", "h"},
    {"unfinished_value_fills_nothing", R"({"conn":{"host":"h"},"reboot":true)", ""},
    {"syntax_error_after_fields_fills_nothing", R"({"conn":{"host":"h"},"reboot":tru})", ""},
    {"trailing_comma_fills_nothing", R"({"conn":{"host":"h"},})", ""},
    {"comment_fills_nothing", R"({"conn":{"host":"h"}/*x*/})", ""},
    {"array_is_not_an_object", R"([{"conn":{"host":"h"}}])", ""},
    {"text_is_not_an_object", R"("h")", ""},
    {"byte_order_mark_is_not_json", "\xEF\xBB\xBF{\"conn\":{\"host\":\"h\"}}", ""},
    {"escapes_in_keys_and_values", R"({"c\u006fnn":{"host":"a\u00e4\n"}})", "a\xC3\xA4\n"},
    {"invalid_utf8_becomes_replacement_per_byte", "{\"conn\":{\"host\":\"a\xFF\xE2\x82z\"}}",
     "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"deep_nesting_in_unknown_key", "{\"x\":" + nested(30000) + ",\"conn\":{\"host\":\"h\"}}", "h"},
    {"deep_unfinished_nesting", std::string(65536, '['), ""},
};

// Each case is named after its reason, so reasons must be unique and contain only letters, digits
// and underscores for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeApiRequest, testing::ValuesIn(decodeCases),
                         [](const auto& named) { return std::string(named.param.reason); });

TEST(DecodeApiRequest, FillsEverySettingsField) {
  apiRequest request =
      decodeApiRequest(R"({"settings":{"mode":"m","address":"a","netmask":"n","gateway":"g","dns":"d"}})");
  // The five settings fields are compared in the order mode, address, netmask, gateway, dns.
  EXPECT_EQ(request.Settings, (netzwerk::NetSettings{"m", "a", "n", "g", "d"}));
}

struct EncodeCase {
  const char* reason;
  JsonValue value;
  std::string wire;
};

class EncodeJson : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeJson, WritesCompactSafeJsonAndLineFeed) {
  EXPECT_EQ(encodeJson(GetParam().value), GetParam().wire);
}

// Each wire string is the exact output, including the line feed that encodeJson appends.
const EncodeCase encodeCases[] = {
    {"text", jsonText("ok"), "\"ok\"\n"},
    {"settings_keys_in_order",
     toJson(netzwerk::NetSettings{"static", "10.0.0.2", "255.255.255.0", "10.0.0.1", ""}),
     R"({"mode":"static","address":"10.0.0.2","netmask":"255.255.255.0","gateway":"10.0.0.1","dns":""})"
     "\n"},
    {"save_result_with_two_backups", toJson(SaveResult{false, "/a/config.bak\n/a/dns.bak", true}),
     R"({"unchanged":false,"backup":"/a/config.bak\n/a/dns.bak","rebooting":true})"
     "\n"},
    {"save_result_unchanged", toJson(SaveResult{true, "", false}),
     R"({"unchanged":true,"backup":"","rebooting":false})"
     "\n"},
    {"error_with_lines", errorJson("Erste Zeile.\nZweite Zeile."),
     R"({"error":"Erste Zeile.\nZweite Zeile."})"
     "\n"},
    {"html_characters_escaped", jsonText("<b>&\"x\"</b>"),
     R"("\u003cb\u003e\u0026\"x\"\u003c/b\u003e")"
     "\n"},
    {"line_separators_escaped",
     jsonText("a\xE2\x80\xA8"
              "b\xE2\x80\xA9"),
     R"("a\u2028b\u2029")"
     "\n"},
    {"control_characters_escaped", jsonText(std::string("\x01\t\r\b\f\x1f\x7f", 7)),
     "\"\\u0001\\t\\r\\b\\f\\u001f\x7f\"\n"},
    {"umlauts_stay_as_they_are", jsonText("Gerät"), "\"Gerät\"\n"},
    {"invalid_utf8_one_replacement_per_byte", jsonText("a\xC3(\xED\xA0\x80\xF4\x90"),
     "\"a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"\n"},
    {"replacement_in_error", errorJson("x\xFF"), "{\"error\":\"x\xEF\xBF\xBD\"}\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EncodeJson, testing::ValuesIn(encodeCases),
                         [](const auto& named) { return std::string(named.param.reason); });

TEST(EncodeJson, AnyReaderGetsTheTextBack) {
  std::string text = "<a href=\"x\">&amp;</a>\n\xE2\x80\xA8 \xE2\x80\xA9 ä \x01";
  // Parsing the encoding back with a standard parser must give the original text, including
  // U+2028, U+2029 and the control byte.
  EXPECT_EQ(nlohmann::json::parse(encodeJson(jsonText(text))).get<std::string>(), text);
}

}  // namespace
}  // namespace k31::app
