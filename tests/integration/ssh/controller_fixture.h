#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "netzwerk/ssh/controller_connection.h"
#include "test_controller.h"
#include "test_folder.h"

namespace k31::netzwerk {

inline constexpr const char* controllerA = "127.0.0.1";
inline constexpr const char* controllerB = "127.0.0.2";
inline constexpr const char* refusingAddress = "127.0.0.3";
inline constexpr const char* silentAddress = "127.0.0.4";
inline constexpr const char* twoPromptServer = "127.0.0.5";

// Each test starts from the controller's defaults with a fresh, empty host-key store.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ServiceAccount account() const;
  std::filesystem::path knownHosts() const { return folder / "known_hosts"; }
  std::string knownHostsText() const { return folder.read("known_hosts"); }

  // A logged-in connection to controller A (the test fails when there is none).
  std::unique_ptr<Connection> dialA();

  // What controller A's sshd has logged since the test began, or since mark().
  void mark();
  std::string sshdLog() const;

  // Reads a file of the controller's chroot, such as controllerPath("config").
  static std::string controllerFile(std::string_view name);

  TestFolder folder;
  std::shared_ptr<ControllerAccess> access;

 private:
  std::size_t logMark_ = 0;
};

// How many file descriptors this process holds, to show that nothing is left open.
int openDescriptors();

}  // namespace k31::netzwerk
