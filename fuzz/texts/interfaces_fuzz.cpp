/*
 * Rewrites a random interfaces text with random settings through applyChanges and checks the
 * result against findEth0Block, run on the lines before and after. A missing stanza's error must
 * be passed on and values holding a line break refused. Line ends must be kept and only the
 * stanza's lines may change. Each value must read back as the option pattern would read it, and a
 * second rewrite must change nothing.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "netzwerk/texts/interfaces_file.h"
#include "netzwerk/texts/line_model.h"

using namespace k31::netzwerk;
using fuzzing::isPatternSpace;
using fuzzing::require;
using k31::Result;

namespace {

// Drops an empty last piece, such as the one after a final line end, so both texts' lists hold
// only real lines.
std::vector<std::string> linesWithoutFinalEnd(std::string_view text) {
  std::vector<std::string> lines = splitLines(text);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// What the option line pattern reads back from "key " + value: the value without the pattern's
// white space at either end, or, when it is nothing but such white space, its last character.
std::string readBack(const std::string& value) {
  std::size_t first = 0;
  while (first < value.size() && isPatternSpace(value[first])) ++first;
  if (first == value.size()) return value.empty() ? value : value.substr(value.size() - 1);
  std::size_t last = value.size();
  while (isPatternSpace(value[last - 1])) --last;
  return value.substr(first, last - first);
}

bool holdsLineBreak(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  compileTextPatterns();
  FuzzedDataProvider input(data, size);
  NetSettings settings;
  settings.Mode = input.ConsumeRandomLengthString(16);
  settings.Address = input.ConsumeRandomLengthString(64);
  settings.Netmask = input.ConsumeRandomLengthString(64);
  settings.Gateway = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  std::vector<std::string> lines = linesWithoutFinalEnd(text);
  Result<Eth0Block> before = findEth0Block(lines);
  Result<std::string> changed = applyChanges(text, settings);
  if (!before) {
    // Without an eth0 stanza, applyChanges must fail with findEth0Block's message.
    require(!changed && changed.error().message == before.error().message, "not-found error passed on");
    return 0;
  }
  require(before->start < before->end && before->end <= lines.size(), "stanza indices inside the file");
  bool lineBreak = holdsLineBreak(settings.Address) || holdsLineBreak(settings.Netmask) ||
                   holdsLineBreak(settings.Gateway);
  // Exactly one of these holds: address, netmask or gateway contains a line break, or a result was
  // written.
  require(changed.has_value() != lineBreak, "line breaks in values refused, all else written");
  if (lineBreak) return 0;
  const std::string& out = *changed;

  require(lineEndOf(out) == lineEndOf(text), "line end kept");
  require((!out.empty() && out.back() == '\n') == (!text.empty() && text.back() == '\n'),
          "final line end kept");
  std::vector<std::string> outLines = linesWithoutFinalEnd(out);
  // One line for the stanza plus one per non-empty value. Address and netmask without gateway give
  // 3, and these replace the before->end - before->start old lines.
  std::size_t written = 1 + !settings.Address.empty() + !settings.Netmask.empty() + !settings.Gateway.empty();
  require(outLines.size() == lines.size() - (before->end - before->start) + written, "line count");
  require(
      std::equal(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before->start), outLines.begin()),
      "lines before the stanza unchanged");
  require(std::equal(lines.begin() + static_cast<std::ptrdiff_t>(before->end), lines.end(),
                     outLines.begin() + static_cast<std::ptrdiff_t>(before->start + written)),
          "lines after the stanza unchanged");

  Result<Eth0Block> after = findEth0Block(outLines);
  require(after && after->start == before->start && after->end == before->start + written,
          "stanza found again");
  // Any mode other than exactly "static" is written as dhcp.
  require(after->settings.Mode == (settings.Mode == "static" ? "static" : "dhcp"), "mode read back");
  require(after->settings.Address == readBack(settings.Address), "address read back");
  require(after->settings.Netmask == readBack(settings.Netmask), "netmask read back");
  require(after->settings.Gateway == readBack(settings.Gateway), "gateway read back");
  require(after->settings.DNS.empty(), "DNS never read");

  Result<std::string> again = applyChanges(out, settings);
  // Feeding the output back in must return it unchanged.
  require(again && *again == out, "second rewrite changes nothing");
  return 0;
}
