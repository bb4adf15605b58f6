#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace k31::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when the process ended by a signal or was not started
  int signal = 0;     // the signal that ended it, 0 otherwise
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs a program (looked up on PATH) with the given standard input and collects both
// outputs. extraEnv entries ("NAME=value") are added to the test's own environment. After
// the time limit the program's process group is killed and timedOut is set.
ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input = {},
                         std::chrono::milliseconds timeLimit = std::chrono::seconds(60),
                         const std::vector<std::string>& extraEnv = {});

}  // namespace k31::testing
