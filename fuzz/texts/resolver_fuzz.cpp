/*
 * Rewrites a random resolver text with up to four servers through applyDNS. The servers must read
 * back in order, and the output must end in the input's line end, or in LF for empty input. A
 * second rewrite must change nothing, all other lines must keep their order, and the new server
 * lines must begin where the first old one stood.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "netzwerk/texts/line_model.h"
#include "netzwerk/texts/resolver_file.h"

using namespace k31::netzwerk;
using fuzzing::isPatternSpace;
using fuzzing::require;

namespace {

// Servers as the save operation passes them: non-empty runs without white space.
std::string asServer(std::string raw) {
  // Pattern white space becomes '_' and an empty string becomes "_", so "a b" is passed as "a_b".
  std::replace_if(raw.begin(), raw.end(), isPatternSpace, '_');
  return raw.empty() ? "_" : raw;
}

std::vector<std::string> linesWithoutFinalEnd(std::string_view text) {
  if (text.empty()) return {};
  std::vector<std::string> lines = splitLines(text);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// A line counts as a server line when parseNameservers finds exactly one server in it.
bool isServerLine(const std::string& line) { return parseNameservers(line).size() == 1; }

std::vector<std::string> otherLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
               [](const auto& l) { return !isServerLine(l); });
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> servers(input.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (std::string& server : servers) server = asServer(input.ConsumeRandomLengthString(32));
  const std::string text = input.ConsumeRemainingBytesAsString();

  std::vector<std::string> before = parseNameservers(text);
  std::string out = applyDNS(text, servers);
  std::string_view lineEnd = text.empty() ? "\n" : lineEndOf(text);

  require(parseNameservers(out) == servers, "servers read back");
  require(out.size() >= lineEnd.size() && out.ends_with(lineEnd), "ends with one line end");
  // In an LF text a final CR without line end meets the appended LF and forms a CR LF.
  if (lineEnd == "\n" && text.ends_with('\r')) return 0;
  require(lineEndOf(out) == lineEnd, "line end kept");
  require(applyDNS(out, servers) == out, "second rewrite changes nothing");

  std::vector<std::string> lines = linesWithoutFinalEnd(text);
  std::vector<std::string> outLines = linesWithoutFinalEnd(out);
  std::vector<std::string> kept = otherLines(lines);
  if (kept.empty() && servers.empty()) {
    // With no other lines and no servers, the output is exactly one line end.
    require(out == lineEnd, "nothing left gives one line end");
  } else {
    require(otherLines(outLines) == kept, "other lines kept in order");
  }
  if (!before.empty() && !servers.empty()) {
    // Positions are counted in the line lists after their final empty piece is dropped.
    auto firstOld = std::find_if(lines.begin(), lines.end(), isServerLine) - lines.begin();
    auto firstNew = std::find_if(outLines.begin(), outLines.end(), isServerLine) - outLines.begin();
    require(firstOld == firstNew, "new lines where the first old one stood");
  }
  return 0;
}
