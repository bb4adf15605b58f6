#include "netzwerk/operations/settings_operations.h"

#include <map>
#include <mutex>
#include <vector>

#include "netzwerk/ssh/remote_files.h"
#include "netzwerk/texts/input_checks.h"
#include "netzwerk/texts/interfaces_file.h"
#include "netzwerk/texts/line_model.h"
#include "netzwerk/texts/resolver_file.h"
#include "netzwerk/texts/unicode_text.h"
#include "platform/platform.h"

namespace k31::netzwerk {
namespace {

std::string joinWith(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string text;
  for (const auto& piece : pieces) {
    if (!text.empty()) text.append(separator);
    text.append(piece);
  }
  return text;
}

// Two saves to one controller at the same time would both write the same temporary
// file, and the interleaved bytes could be renamed into place. One save per host at a
// time within this process rules that out; loads and other hosts are not held up.
std::mutex& saveLockFor(std::string_view host) {
  static std::mutex mapLock;
  static std::map<std::string, std::mutex, std::less<>> locks;
  std::lock_guard guard(mapLock);
  return locks[trimSpace(host)];
}

// In DHCP form without an address, the stanza keeps the values it has now.
NetSettings withCarriedOverValues(NetSettings settings, std::string_view configText) {
  if (settings.Mode != "dhcp" || !settings.Address.empty()) return settings;
  auto block = findEth0Block(splitLines(configText));
  // Without a stanza the values become empty; applyChanges then reports the stanza missing.
  NetSettings present = block ? block->settings : NetSettings{};
  settings.Address = present.Address;
  settings.Netmask = present.Netmask;
  settings.Gateway = present.Gateway;
  return settings;
}

}  // namespace

Result<NetSettings> loadSettingsOn(Connection& connection) {
  auto config = readConfig(connection);
  if (!config) return config.error();
  auto block = findEth0Block(splitLines(*config));
  if (!block) return block.error();
  NetSettings settings = block->settings;
  auto resolver = readFile(connection, dnsPath);
  // The resolver file is optional: whatever goes wrong with it only leaves DNS empty.
  if (resolver && resolver->exists) settings.DNS = joinWith(parseNameservers(resolver->content), " ");
  return settings;
}

Result<NetSettings> LoadSettings(const Dialer& dial, std::string_view host) {
  auto connection = dial(host);
  if (!connection) return connection.error();
  return loadSettingsOn(**connection);
}

Result<NetSettings> prepareSave(NetSettings settings) {
  settings.Address = trimSpace(settings.Address);
  settings.Gateway = trimSpace(settings.Gateway);
  settings.Netmask = NormalizeNetmask(settings.Netmask);
  settings.DNS = NormalizeDNS(settings.DNS);
  std::vector<std::string> messages;
  if (settings.Mode == "static") {
    messages = validateStatic(settings);
  } else {
    settings.Mode = "dhcp";
  }
  for (auto& message : validateDNS(settings.DNS)) messages.push_back(std::move(message));
  if (!messages.empty()) return Error{joinWith(messages, "\n")};
  return settings;
}

Result<SaveOutcome> saveSettingsOn(Connection& connection, const NetSettings& prepared, bool reboot,
                                   const std::function<std::string()>& stamp) {
  auto config = readConfig(connection);
  if (!config) return config.error();
  auto newConfig = applyChanges(*config, withCarriedOverValues(prepared, *config));
  if (!newConfig) return newConfig.error();
  auto resolver = readFile(connection, dnsPath);
  if (!resolver) return resolver.error();
  std::string newResolver =
      prepared.DNS.empty() ? resolver->content : applyDNS(resolver->content, splitAtSpace(prepared.DNS));

  bool configChanged = *newConfig != *config;
  bool resolverChanged = newResolver != resolver->content;
  if (!configChanged && !resolverChanged) return SaveOutcome{true, "", false};

  std::string timeStamp = stamp();
  std::vector<std::string> backups;
  if (configChanged) {
    auto written = writeFile(connection, configPath, *newConfig, true, timeStamp);
    if (written.error) return *written.error;
    backups.push_back(written.backupPath);
  }
  if (resolverChanged) {
    auto written = writeFile(connection, dnsPath, newResolver, resolver->exists, timeStamp);
    if (written.error) return *written.error;
    if (!written.backupPath.empty()) backups.push_back(written.backupPath);
  }
  if (reboot) (void)run(connection, rebootCommand);  // the controller may go down before it answers
  return SaveOutcome{false, joinWith(backups, "\n"), reboot};
}

Result<SaveOutcome> SaveSettings(const Dialer& dial, std::string_view host, NetSettings settings,
                                 bool reboot) {
  auto prepared = prepareSave(std::move(settings));
  if (!prepared) return prepared.error();
  std::lock_guard oneSavePerHost(saveLockFor(host));
  auto connection = dial(host);
  if (!connection) return connection.error();
  return saveSettingsOn(**connection, *prepared, reboot, platform::localTimeStamp);
}

}  // namespace k31::netzwerk
