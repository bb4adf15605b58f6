/*
 * Produces random interfaces and resolver texts plus matching settings and server lists, all drawn
 * from one std::mt19937 seeded in the constructor. Every public generator goes through below and
 * chance. The output therefore depends on the order of calls as well as on the seed, and two
 * generators with equal seeds agree only if called in the same sequence. Lines are built as
 * separate strings, and joinRandomly decides their line ends last.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "netzwerk/net_settings.h"

namespace k31::netzwerk::testing_support {

// Random interfaces and resolver files in the shapes seen on controllers and some that are not:
// odd case and blanks, commented options, stray CR, NUL and non-UTF-8 bytes, LF, CR LF and
// mixed line ends, with and without a final line end. Deterministic for a seed.
class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed) : rng_(seed) {}

  std::string interfacesFile() {
    std::vector<std::string> lines;
    // Builds up to five chunks, each possibly mixing unrelated lines, eth0 iface lines, near-miss
    // iface lines and loose option lines. An eth0 line here may be followed by options, so a text
    // can hold several eth0 stanzas.
    int chunks = below(6);
    for (int i = 0; i < chunks; ++i) {
      if (chance(40)) lines.push_back(otherLine());
      if (chance(35)) lines.push_back(eth0IfaceLine());
      if (chance(20))
        lines.push_back(
            pick({"iface lo inet loopback", "iface wlan0 inet dhcp", "iface eth0 inet6 static",
                  "iface eth0:1 inet static", "#iface eth0 inet static", " # iface eth0 inet dhcp"}));
      int options = below(5);
      for (int j = 0; j < options; ++j) lines.push_back(chance(80) ? optionLine() : otherLine());
    }
    // About 85% of texts get one more eth0 iface line with up to five option lines. The other
    // texts may have no eth0 stanza at all.
    if (chance(85)) {
      std::vector<std::string> stanza{eth0IfaceLine()};
      int options = below(6);
      for (int j = 0; j < options; ++j) stanza.push_back(optionLine());
      // The insert position ranges from 0 to lines.size() inclusive, so the stanza can also land
      // first or last.
      lines.insert(lines.begin() + below(static_cast<int>(lines.size()) + 1), stanza.begin(), stanza.end());
    }
    return joinRandomly(lines);
  }

  std::string resolverFile() {
    std::vector<std::string> lines;
    int count = below(9);
    for (int i = 0; i < count; ++i) {
      if (chance(45)) {
        // The leading blanks are optional, but one separator after the keyword is guaranteed. A
        // server word follows, sometimes with a trailing comment.
        lines.push_back(blanks() + "nameserver" + blank() + blanks() + word() + (chance(30) ? " # lan" : ""));
      } else {
        lines.push_back(pick({"search lan", "domain example.invalid", "options timeout:2",
                              "#nameserver 9.9.9.9", "Nameserver 1.1.1.1", "nameserver", "nameserver  ",
                              "nameserver1.1.1.1", "x nameserver 1.1.1.1", "", "\r", "nameserver\v1.1.1.1"}));
        // In about 15% of these cases the chosen line is replaced by random bytes, so a line can
        // carry NUL, high bytes and stray CR.
        if (chance(15)) lines.back() = noise();
      }
    }
    return joinRandomly(lines);
  }

  // Values never start or end with pattern white space and hold no line break: such values
  // are read back exactly as written.
  NetSettings settings() {
    NetSettings s;
    // 'static' is listed twice to weight it. The other choices are modes that are not exactly
    // 'static'.
    s.Mode = pick({"static", "static", "dhcp", "Static", "manual", ""});
    s.Address = optionalValue();
    s.Netmask = optionalValue();
    s.Gateway = optionalValue();
    return s;
  }

  std::vector<std::string> servers() {
    std::vector<std::string> list;
    int count = below(5);
    for (int i = 0; i < count; ++i) list.push_back(word());
    return list;
  }

  // Draws uniformly over 0..n-1. For n of zero or less it returns 0 without drawing, since a (0,
  // -1) distribution is invalid; such calls do not advance the generator.
  int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // For example, chance(35) is true when below(100) gives 0 to 34, which is 35 of 100 outcomes.
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::string pick(std::initializer_list<const char*> choices) {
    // Returns a copy, so the result outlives the initializer list, whose backing array ends with
    // the full expression of the call.
    return *(choices.begin() + below(static_cast<int>(choices.size())));
  }

  std::string randomCase(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
      // Each lowercase letter is upper-cased independently with 20% chance, giving forms like
      // 'iFace' that the reader must still match.
      if (c >= 'a' && c <= 'z' && chance(20)) c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }

  std::string blank() { return pick({" ", "\t", "\f", " \t"}); }
  // Returns the empty string in 60% of calls. Otherwise it returns a space, tab, form feed or
  // space-tab pair.
  std::string blanks() { return chance(60) ? "" : blank(); }

  std::string eth0IfaceLine() {
    // The keywords always have at least one blank between them. The method list mixes static
    // spellings with words that read as dhcp, and sometimes a comment, tab, CR or '-x' is glued
    // after the method.
    return blanks() + randomCase("iface") + blank() + randomCase("eth0") + blank() + randomCase("inet") +
           blank() + pick({"static", "static", "dhcp", "Static", "STATIC", "manual", "loopback", "static2"}) +
           (chance(20) ? pick({" # main", "\t", "\r", "-x"}) : "");
  }

  std::string optionLine() {
    std::string line = blanks() + (chance(30) ? "#" : "") + blanks();
    line += randomCase(pick({"address", "netmask", "gateway", "dns-nameservers"}));
    // One blank between key and value is guaranteed. In 20% of lines a trailing blank or CR
    // follows the value.
    return line + blank() + blanks() + value() + (chance(20) ? pick({" ", "\t", "\r", " \f"}) : "");
  }

  std::string otherLine() {
    if (chance(15)) return noise();
    return pick({"", "auto eth0", "auto lo", "allow-hotplug eth0", "# eth0 settings", "\tpost-up ip link",
                 "\thwaddress ether 00:11:22:33:44:55", "\tmtu 1500", "##address 1.1.1.1", "address", "\r"});
  }

  std::string value() {
    // The explicit lengths are needed because kEdge ends in a NUL byte, which a string_view built
    // without a length would cut off.
    static constexpr std::string_view kInner("0123456789.abcdef #/:\t\v\xff\xc3\xa4\x85", 27);
    static constexpr std::string_view kEdge("0123456789.abcdef#/:\v\xff\xc3\xa4\x85\0", 26);
    // The length runs from 1 to 14. The first and last byte come from kEdge, which has no space or
    // tab, so values never start or end with one. With length 1, index 0 is both first and last
    // and uses kEdge.
    int length = 1 + below(14);
    std::string out;
    for (int i = 0; i < length; ++i) {
      std::string_view alphabet = (i == 0 || i == length - 1) ? kEdge : kInner;
      out.push_back(alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))]);
    }
    return out;
  }

  std::string optionalValue() { return chance(25) ? "" : value(); }

  // A run of non-white-space bytes, as the servers of a normalised DNS field are.
  std::string word() {
    // The length of 23 covers the trailing NUL. The set has no space or tab, so each word stays a
    // single server token while odd bytes still appear inside it.
    static constexpr std::string_view kChars("0123456789.:abcdef%\v\xff\x85\0", 23);
    int length = 1 + below(16);
    std::string out;
    for (int i = 0; i < length; ++i)
      out.push_back(kChars[static_cast<std::size_t>(below(static_cast<int>(kChars.size())))]);
    return out;
  }

  // Any bytes but LF, CR included.
  std::string noise() {
    int length = below(40);
    std::string out;
    for (int i = 0; i < length; ++i) {
      char c = static_cast<char>(below(256));
      // LF is turned into CR so noise never splits into more lines. The length runs from 0 to 39,
      // so noise can also be empty.
      out.push_back(c == '\n' ? '\r' : c);
    }
    return out;
  }

  std::string joinRandomly(const std::vector<std::string>& lines) {
    // Style 2 decides each line end separately with even odds. Any single CR LF then makes the
    // whole text count as CR LF.
    int style = below(3);  // LF, CR LF, mixed
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      bool last = i + 1 == lines.size();
      // In 25% of texts the last line is left without a line end.
      if (last && chance(25)) break;
      bool crlf = style == 1 || (style == 2 && chance(50));
      text += crlf ? "\r\n" : "\n";
    }
    // In 10% of texts trailing line ends are added, even to an empty line list, which then yields
    // a text made only of line ends.
    if (chance(10)) text += pick({"\n", "\n\n", "\r\n"});
    return text;
  }

  std::mt19937 rng_;
};

}  // namespace k31::netzwerk::testing_support
