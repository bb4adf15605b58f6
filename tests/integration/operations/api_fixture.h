#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_under_test.h"
#include "test_controller.h"

namespace k31::testing {

inline const std::string oldConfig =
    "# ETHERNET\nauto eth0\nallow-hotplug eth0\niface eth0 inet static\n\taddress 192.168.1.50\n"
    "\tnetmask 255.255.255.0\n\tgateway 192.168.1.1\n\tdns-nameservers 192.168.1.1\n\n# WLAN\nauto wlan0\n";
inline const std::string oldResolver = "search werk.local\r\nnameserver 192.168.1.1\r\noptions timeout:2\r\n";

// The real program inside the test controller's namespace, with the controller's files set
// to oldConfig and oldResolver before each test.
class SettingsApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;

  void restoreControllerFiles();
  void startProgram();

  nlohmann::json load(const std::string& host, int* status = nullptr);
  nlohmann::json save(const nlohmann::json& settings, bool reboot, int* status = nullptr,
                      const std::string& host = "127.0.0.1");

  std::vector<std::string> commandLog();
  // Names of the backup copies of one file, e.g. "config.bak_20250131_235959".
  std::vector<std::string> backupsOf(const std::string& fileName);
  std::string networkFile(const std::string& name);

  std::unique_ptr<ProgramUnderTest> program;
};

}  // namespace k31::testing
