/*
 * Gives each test of the settings API a known starting point and helpers. The suite fails up front
 * outside the test controller's namespace; each test resets the controller, rewrites its files,
 * then starts a fresh program with the test account's credentials. load and save wrap
 * program->api, and the other helpers read the controller's network directory and command log.
 */
#include "api_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace k31::testing {

void SettingsApi::SetUpTestSuite() {
  if (!insideTestNamespace()) GTEST_FAIL() << testNamespaceHint();
}

// Files are restored after the reset and before the program starts, so the program starts against
// oldConfig and oldResolver.
void SettingsApi::SetUp() {
  controller("reset");
  restoreControllerFiles();
  startProgram();
}

void SettingsApi::startProgram() {
  auto account = testAccount();
  program = std::make_unique<ProgramUnderTest>(std::map<std::string, std::string>{
      {"K31_SSH_USER", account.user}, {"K31_SSH_PASSWORD", account.password}});
  ASSERT_TRUE(program->started());
}

// Cheaper than a reset: only files, fault rules and the command log.
void SettingsApi::restoreControllerFiles() {
  controller("fault clear");
  std::filesystem::path dir = controllerPath("network-dir");
  // Deletes every other entry, such as backup copies left by an earlier test.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name != "config" && name != "dns") std::filesystem::remove(entry.path());
  }
  writeHostFile(controllerPath("config"), oldConfig);
  writeHostFile(controllerPath("dns"), oldResolver);
  writeHostFile(controllerPath("command-log"), "");
}

nlohmann::json SettingsApi::load(const std::string& host, int* status) {
  return program->api("/api/load", {{"conn", {{"host", host}}}}, status);
}

// Sends the connection host, the reboot flag and the settings together as one JSON body.
nlohmann::json SettingsApi::save(const nlohmann::json& settings, bool reboot, int* status,
                                 const std::string& host) {
  return program->api("/api/save", {{"conn", {{"host", host}}}, {"reboot", reboot}, {"settings", settings}},
                      status);
}

std::vector<std::string> SettingsApi::commandLog() {
  std::istringstream log(readHostFile(controllerPath("command-log")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

// rfind at position 0 is a prefix test: for config it keeps config.bak_1 but neither config itself
// nor dns; order follows the directory iterator.
std::vector<std::string> SettingsApi::backupsOf(const std::string& fileName) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(controllerPath("network-dir"))) {
    std::string name = entry.path().filename().string();
    if (name.rfind(fileName + ".bak_", 0) == 0) names.push_back(name);
  }
  return names;
}

std::string SettingsApi::networkFile(const std::string& name) {
  return readHostFile(controllerPath("network-dir") + "/" + name);
}

}  // namespace k31::testing
