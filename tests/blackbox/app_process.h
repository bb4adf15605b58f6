#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k31::blackbox {

// The real executable, started with a fake browser first on PATH that records the address
// it was asked to open, and with a home folder of its own.
class AppProcess {
 public:
  // wrapper: a command line to run the program under, e.g. {"unshare", "-n", ...}; the
  // program's path is appended as its last argument.
  explicit AppProcess(std::vector<std::string> wrapper = {});
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // The first standard-output line including its line feed, or nothing if none comes in time.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Reads the start line and takes port and token from it; false if it is not in the
  // expected form.
  bool waitUntilServing();

  // The exit status, or nothing if the process is still running after timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  bool running();

  std::string standardError();
  std::string standardOutputSoFar() const { return stdout_; }
  std::string browserCalls() const;
  std::string browserDescriptors() const;
  // Resident memory now and its peak so far, in KiB.
  long residentKiB() const;
  long peakResidentKiB() const;

  pid_t pid() const { return pid_; }
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
  std::uint16_t port = 0;
  std::string token;
  std::string address;

 private:
  long statusField(const std::string& name) const;

  std::filesystem::path home_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::string stdout_;
  std::optional<int> exitStatus_;
  std::chrono::steady_clock::time_point startedAt_;
};

// The page's bytes as they stand in the source tree.
std::string pageFile();

}  // namespace k31::blackbox
