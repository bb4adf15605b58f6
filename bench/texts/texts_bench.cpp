/*
 * Times applyChanges and applyDNS with Google Benchmark on two kinds of input: interfaces files of
 * 256 KiB, 1 MiB and 4 MiB built from a repeated stanza, and small files holding one line of
 * 50,000, 200,000 or 800,000 characters in a comment, an option value or a nameserver line. Each
 * benchmark builds its text once, outside the timed loop, and reports the bytes handled per
 * iteration and the file size.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "netzwerk/texts/interfaces_file.h"
#include "netzwerk/texts/resolver_file.h"

namespace k31::netzwerk {
namespace {

const NetSettings kStatic{"static", "192.168.1.50", "255.255.255.0", "192.168.1.1", ""};
const std::vector<std::string> kServers{"8.8.8.8", "8.8.4.4", "1.1.1.1"};

// An interfaces file of about `size` bytes made of ordinary stanzas, with the eth0 stanza at
// the very end so that every line is examined. Resolver lines are mixed in so that applyDNS
// has lines to match and to drop.
std::string largeConfig(std::size_t size) {
  const std::string filler =
      "# uplink\n"
      "auto wlan0\n"
      "iface wlan0 inet static\n"
      "\taddress 10.1.2.3\n"
      "\tnetmask 255.255.0.0\n"
      "nameserver 10.1.1.1\n"
      "\tpost-up /sbin/ip link set wlan0 up\n"
      "\n";
  std::string text;
  // The result is whole 140-byte fillers until size is reached, then the 78-byte eth0 stanza; for
  // 256 << 10 = 262144 that is 1873 fillers, 262220 bytes, and 262298 bytes in all.
  text.reserve(size + 200);
  while (text.size() < size) text += filler;
  text += "auto eth0\niface eth0 inet dhcp\n#\taddress 192.168.1.50\n#\tnetmask 255.255.255.0\n";
  return text;
}

void setCounters(benchmark::State& state, std::size_t bytes) {
  // Uses the real text size, which exceeds the requested one, times the iteration count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_ApplyChangesLargeFile(benchmark::State& state) {
  std::string text = largeConfig(static_cast<std::size_t>(state.range(0)));
  // DoNotOptimize keeps the result alive so the call cannot be discarded.
  for (auto _ : state) benchmark::DoNotOptimize(applyChanges(text, kStatic));
  setCounters(state, text.size());
}
BENCHMARK(BM_ApplyChangesLargeFile)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_ApplyDNSLargeFile(benchmark::State& state) {
  std::string text = largeConfig(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(applyDNS(text, kServers));
  setCounters(state, text.size());
}
BENCHMARK(BM_ApplyDNSLargeFile)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// One line of 200,000 characters, in each place where a pattern has to look at all of it.
enum LongLine { kComment, kOptionValue, kNameserver };

// head is a static eth0 stanza; the long line follows it as a comment, as a gateway value or as
// the only nameserver. The last return is reached only for a value outside the enum.
std::string longLineFile(LongLine where, std::size_t length) {
  std::string head = "auto eth0\niface eth0 inet static\n\taddress 192.168.1.50\n";
  switch (where) {
    case kComment:
      return head + "\n#" + std::string(length, 'x') + "\nnameserver 1.1.1.1\n";
    case kOptionValue:
      return head + "\tgateway " + std::string(length, '1') + "\nnameserver 1.1.1.1\n";
    case kNameserver:
      return head + "\nnameserver " + std::string(length, '1') + "\n";
  }
  return head;
}

void BM_ApplyChangesLongLine(benchmark::State& state) {
  std::string text = longLineFile(static_cast<LongLine>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(applyChanges(text, kStatic));
  setCounters(state, text.size());
}

void BM_ApplyDNSLongLine(benchmark::State& state) {
  std::string text = longLineFile(static_cast<LongLine>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(applyDNS(text, kServers));
  setCounters(state, text.size());
}

void longLineArguments(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"where", "length"})->Unit(benchmark::kMillisecond);
  // The enum values 0 to 2 travel as ints and are cast back in the benchmarks; each benchmark gets
  // nine cases.
  for (int where : {kComment, kOptionValue, kNameserver}) {
    for (int length : {50000, 200000, 800000}) bench->Args({where, length});
  }
}
BENCHMARK(BM_ApplyChangesLongLine)->Apply(longLineArguments);
BENCHMARK(BM_ApplyDNSLongLine)->Apply(longLineArguments);

}  // namespace
}  // namespace k31::netzwerk
