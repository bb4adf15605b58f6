/*
 * Property and concurrency tests for the interfaces and resolver text editors, driven by seeded
 * TextGenerator texts. checkApplyChanges and checkApplyDNS each take one generated text with
 * generated settings and check the edited output against the input: matching errors, kept line-end
 * style, untouched lines outside the edited part, read-back values and idempotence. Each TEST runs
 * seeds 1 to kRuns and stops at the first failing seed, with SCOPED_TRACE printing that seed and
 * the quoted text. The last test repeats fixed edits on several threads and compares them with
 * results computed on one thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>

#include "netzwerk/texts/interfaces_file.h"
#include "netzwerk/texts/line_model.h"
#include "netzwerk/texts/resolver_file.h"
#include "netzwerk/texts/unicode_text.h"
#include "test_support.h"
#include "text_generator.h"

namespace k31::netzwerk {
namespace {

using testing_support::TextGenerator;

// Seeds per property test; a failure is reproduced by rerunning its seed alone.
constexpr std::uint32_t kRuns = 400;

// Drops at most one trailing empty element, so only the last empty line is removed and earlier
// empty lines stay.
std::vector<std::string> linesWithoutFinalEnd(std::string_view text) {
  std::vector<std::string> lines = splitLines(text);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

bool endsWithLf(std::string_view text) { return !text.empty() && text.back() == '\n'; }

// Holds vacuously for text without LF and fails for an LF at index 0, since nothing precedes it.
bool everyLfAfterCr(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// Copies the half-open range [from, to); callers keep from <= to <= lines.size().
std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(to)};
}

void checkApplyChanges(const std::string& text, const NetSettings& settings) {
  std::vector<std::string> lines = linesWithoutFinalEnd(text);
  Result<Eth0Block> before = findEth0Block(lines);
  Result<std::string> changed = applyChanges(text, settings);
  // With no eth0 stanza, applyChanges must fail with the same message findEth0Block gives.
  if (!before) {
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message, before.error().message);
    return;
  }
  ASSERT_TRUE(changed) << changed.error().message;
  const std::string& out = *changed;

  EXPECT_EQ(lineEndOf(out), lineEndOf(text));
  if (lineEndOf(text) == "\r\n") {
    EXPECT_TRUE(everyLfAfterCr(out));
  }
  EXPECT_EQ(endsWithLf(out), endsWithLf(text));

  std::vector<std::string> outLines = linesWithoutFinalEnd(out);
  // The iface line plus one line per non-empty field, as bools add as 0 or 1; Address and Netmask
  // set with Gateway empty gives 3.
  std::size_t written = 1 + !settings.Address.empty() + !settings.Netmask.empty() + !settings.Gateway.empty();
  // The stanza's lines [start, end) are replaced by written lines; 10 lines with start 3, end 6
  // and written 3 must give 10 - 3 + 3 = 10.
  ASSERT_EQ(outLines.size(), lines.size() - (before->end - before->start) + written);
  EXPECT_EQ(slice(outLines, 0, before->start), slice(lines, 0, before->start));
  EXPECT_EQ(slice(outLines, before->start + written, outLines.size()),
            slice(lines, before->end, lines.size()));

  Result<Eth0Block> after = findEth0Block(outLines);
  ASSERT_TRUE(after);
  NetSettings expected = settings;
  // Read back, any mode other than "static" appears as "dhcp", and the stanza holds no DNS.
  expected.Mode = settings.Mode == "static" ? "static" : "dhcp";
  expected.DNS.clear();
  EXPECT_EQ(after->settings, expected);
  EXPECT_EQ(after->start, before->start);
  EXPECT_EQ(after->end, before->start + written);

  // A second apply to the output must change nothing.
  Result<std::string> again = applyChanges(out, settings);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, out);
}

TEST(InterfacesProperties, OnlyStanzaChangesAndReadsBack) {
  for (std::uint32_t seed = 1; seed <= kRuns && !HasFailure(); ++seed) {
    TextGenerator generate(seed);
    std::string text = generate.interfacesFile();
    NetSettings settings = generate.settings();
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + quoteText(text));
    checkApplyChanges(text, settings);
  }
}

TEST(InterfacesProperties, LineBreakInAnyValueRefusedWhenStanzaExists) {
  for (std::uint32_t seed = 1; seed <= kRuns && !HasFailure(); ++seed) {
    TextGenerator generate(seed);
    std::string text = generate.interfacesFile();
    NetSettings settings = generate.settings();
    // Inserts a CR or LF into one of the three fields at a position from its start to just past
    // its end.
    std::string* field[] = {&settings.Address, &settings.Netmask, &settings.Gateway};
    std::string& target = *field[generate.below(3)];
    target.insert(static_cast<std::size_t>(generate.below(static_cast<int>(target.size()) + 1)),
                  generate.chance(50) ? "\n" : "\r");
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + quoteText(text));
    bool found = static_cast<bool>(findEth0Block(linesWithoutFinalEnd(text)));
    Result<std::string> changed = applyChanges(text, settings);
    ASSERT_FALSE(changed);
    // The failure names the line break only when a stanza exists; without one, the missing-stanza
    // error wins.
    EXPECT_EQ(changed.error().message.find("Zeilenumbruch") != std::string::npos, found);
  }
}

void checkApplyDNS(const std::string& text, const std::vector<std::string>& servers) {
  // A server line is one that parses to exactly one nameserver.
  auto isServerLine = [](const std::string& line) { return parseNameservers(line).size() == 1; };
  std::string out = applyDNS(text, servers);

  EXPECT_EQ(parseNameservers(out), servers);
  // In an LF text a final CR without a line end meets the appended LF and forms a CR LF
  // (table case OnlyCrText): the line-by-line properties below do not hold there.
  if (lineEndOf(text) == "\n" && text.ends_with('\r')) return;
  EXPECT_EQ(applyDNS(out, servers), out);
  // An empty text has no style of its own, so LF is expected.
  std::string_view lineEnd = text.empty() ? "\n" : lineEndOf(text);
  EXPECT_EQ(lineEndOf(out), lineEnd);
  if (lineEnd == "\r\n") {
    EXPECT_TRUE(everyLfAfterCr(out));
  }
  EXPECT_TRUE(out.ends_with(lineEnd));

  // An empty text counts as having no lines rather than splitting it.
  std::vector<std::string> lines = text.empty() ? std::vector<std::string>{} : linesWithoutFinalEnd(text);
  std::vector<std::string> outLines = linesWithoutFinalEnd(out);
  std::vector<std::string> keptBefore, keptAfter;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(keptBefore), std::not_fn(isServerLine));
  std::copy_if(outLines.begin(), outLines.end(), std::back_inserter(keptAfter), std::not_fn(isServerLine));
  // With no line left, the one final line end reads as an empty line.
  if (keptBefore.empty() && servers.empty()) {
    EXPECT_EQ(out, lineEnd);
  } else {
    EXPECT_EQ(keptAfter, keptBefore);
  }

  if (!servers.empty()) {
    // With no old server line, firstOld is end, so the new servers must start at index
    // lines.size(), after every kept line.
    auto firstOld = std::find_if(lines.begin(), lines.end(), isServerLine);
    auto firstNew = std::find_if(outLines.begin(), outLines.end(), isServerLine);
    EXPECT_EQ(firstNew - outLines.begin(), firstOld - lines.begin());
  }
}

TEST(ResolverProperties, ServersReadBackOtherLinesKept) {
  for (std::uint32_t seed = 1; seed <= kRuns && !HasFailure(); ++seed) {
    TextGenerator generate(seed);
    std::string text = generate.resolverFile();
    std::vector<std::string> servers = generate.servers();
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + quoteText(text));
    checkApplyDNS(text, servers);
  }
}

TEST(TextConcurrency, ManyThreadsShareThePatterns) {
  TextGenerator generate(7);
  std::vector<std::string> texts;
  // The appended stanza ensures an eth0 block, so dereferencing applyChanges's result below is
  // defined; its leading LF starts it on its own line.
  for (int i = 0; i < 50; ++i) texts.push_back(generate.interfacesFile() + "\niface eth0 inet static\n");
  const NetSettings settings{"static", "10.0.0.2", "255.0.0.0", "10.0.0.1", ""};
  std::vector<std::string> expected;
  for (const std::string& text : texts)
    expected.push_back(*applyChanges(text, settings) + applyDNS(text, {"1.1.1.1"}));

  // One counter per thread; each thread writes only its own slot, so the counters need no lock.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (*applyChanges(texts[i], settings) + applyDNS(texts[i], {"1.1.1.1"}) != expected[i])
            ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace k31::netzwerk
