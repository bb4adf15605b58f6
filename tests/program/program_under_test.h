#pragma once

#include <sys/types.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace k31::testing {

struct HttpReply {
  int status = 0;                              // 0 when no answer came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// The real program, started with a fake xdg-open first on PATH and its own per-user
// folder, killed when the object goes.
class ProgramUnderTest {
 public:
  // env entries are added to (or replace) the test's own environment.
  explicit ProgramUnderTest(const std::map<std::string, std::string>& env = {});
  ~ProgramUnderTest();
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  bool started() const { return port_ != 0; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& configDir() const { return configDir_; }
  pid_t pid() const { return pid_; }

  // POST with the right token and a JSON body; the answer parsed as JSON (null if it is not).
  nlohmann::json api(const std::string& path, const nlohmann::json& body, int* status = nullptr);
  HttpReply request(const std::string& method, const std::string& target, const std::string& body,
                    const std::map<std::string, std::string>& headers);

  // Ends the program at once, as a crash or a killed process would.
  void kill();

 private:
  std::string workDir_;
  std::string configDir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace k31::testing
