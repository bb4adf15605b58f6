#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netzwerk/ssh/connection.h"

namespace k31::testing {

// A controller in memory that understands exactly the command texts the program sends
// (test -f, cat, cp, cat >, mv -f … && sync, the restart command), records every command,
// and fails on request, so the save flow's order and failure paths can be checked quickly.
class FakeController : public netzwerk::Connection {
 public:
  enum class Fault { fail, timeout, cut, garbleOutput };

  std::map<std::string, std::string> files;
  std::vector<std::string> commands;
  int reboots = 0;

  // The occurrence-th command whose text starts with prefix meets the fault; with `cut`
  // the connection is lost for good, so every later command fails too.
  void inject(Fault fault, std::string prefix, int occurrence = 1);

  netzwerk::RunOutcome run(std::string_view command, std::optional<std::string_view> input) override;

 private:
  netzwerk::RunOutcome execute(const std::string& command, std::optional<std::string_view> input);
  std::optional<Fault> fault_;
  std::string faultPrefix_;
  int faultCountdown_ = 0;
  bool cut_ = false;
};

}  // namespace k31::testing
