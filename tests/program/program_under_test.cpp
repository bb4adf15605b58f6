/*
 * Runs the real program as a child process with its own temporary working folder, a fake xdg-open
 * at the front of PATH that appends each opened URL to browser.log, and XDG_CONFIG_HOME pointed
 * inside that folder. The constructor waits for the program's first standard-output line and takes
 * the port and token from it. If any step fails, port stays 0 and started() is false. request()
 * sends one HTTP/1.1 request over loopback and reads until the server closes; parseReply then
 * splits that answer into status, lower-cased headers and body. Destruction kills the child and
 * removes the folder.
 */
#include "program_under_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace k31::testing {
namespace {

// mkdtemp replaces XXXXXX in place with a unique name and creates the folder; an empty string is
// returned on failure.
std::string makeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "k31-program-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Reads one byte per poll so nothing after the newline is consumed; it stops at a newline, end of
// file, an error, a poll timeout or 4096 bytes. Each byte gets the full timeout, so the total wait
// can exceed timeoutMs.
std::string readLine(int fd, int timeoutMs) {
  std::string line;
  char c = 0;
  while (line.size() < 4096) {
    pollfd waitFor{fd, POLLIN, 0};
    if (poll(&waitFor, 1, timeoutMs) <= 0) break;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

// The cast to unsigned char avoids passing a negative char to tolower.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Returns a default reply with status 0 when the status line is not HTTP/1.1 or no blank line ends
// the headers.
HttpReply parseReply(const std::string& raw) {
  HttpReply reply;
  auto headerEnd = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || headerEnd == std::string::npos) return reply;
  // Parsing starts after the 9-character "HTTP/1.1 " and stops at the blank: "HTTP/1.1 403
  // Forbidden" gives 403.
  reply.status = std::atoi(raw.c_str() + 9);
  // Skips the status line.
  std::size_t at = raw.find("\r\n") + 2;
  while (at < headerEnd) {
    auto end = raw.find("\r\n", at);
    auto colon = raw.find(':', at);
    // A line with no colon is skipped, because the colon found then lies in a later line and is
    // past end; a repeated header keeps the last value.
    if (colon < end) {
      auto value = raw.substr(colon + 1, end - colon - 1);
      // Only leading blanks are removed; trailing ones stay.
      value.erase(0, value.find_first_not_of(' '));
      reply.headers[lower(raw.substr(at, colon - at))] = value;
    }
    at = end + 2;
  }
  // The body is everything after the blank line; Content-Length and chunked encoding are not
  // interpreted.
  reply.body = raw.substr(headerEnd + 4);
  return reply;
}

}  // namespace

ProgramUnderTest::ProgramUnderTest(const std::map<std::string, std::string>& env) {
  workDir_ = makeWorkDir();
  // Lies under the XDG_CONFIG_HOME set below.
  configDir_ = workDir_ + "/config/k31-netzwerk-konfigurator";
  std::filesystem::create_directories(workDir_ + "/bin");
  std::filesystem::create_directories(configDir_);
  {
    // The inner scope closes the stream, so the script is written out before permissions are set
    // and before the program can run it.
    std::ofstream browser(workDir_ + "/bin/xdg-open");
    browser << "#!/bin/sh\necho \"$1\" >> " << workDir_ << "/browser.log\n";
  }
  // owner_all grants read, write and execute to the owner only.
  std::filesystem::permissions(workDir_ + "/bin/xdg-open", std::filesystem::perms::owner_all);

  std::map<std::string, std::string> variables;
  // Copies the test's environment; entries without '=' are dropped.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Prepending the fake bin folder makes it shadow any real xdg-open.
  variables["PATH"] = workDir_ + "/bin:" + variables["PATH"];
  variables["XDG_CONFIG_HOME"] = workDir_ + "/config";
  // The caller's entries are applied last, so they can override even PATH and XDG_CONFIG_HOME.
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into entries, which stay alive through fork and execve.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2];
  // On pipe failure, pid_ stays -1 and port_ 0, so started() is false.
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // Only standard output is redirected; standard error stays shared with the test.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    char program[] = K31_PROGRAM_PATH;
    char* argv[] = {program, nullptr};
    execve(program, argv, envp.data());
    // _exit leaves out the atexit handlers and stdio flushing inherited from the parent.
    _exit(127);
  }
  // The parent closes its write end so end of file arrives if the child dies before printing.
  close(out[1]);
  std::string line = readLine(out[0], 5000);
  close(out[0]);
  const std::string prefix = "K31 Netzwerk-Konfigurator läuft unter http://127.0.0.1:";
  auto query = line.find("/?t=");
  // The expected line is the prefix, the port, "/?t=", then the token; a line ending ":8123/?t="
  // plus 32 hex digits gives port 8123.
  if (line.rfind(prefix, 0) != 0 || query == std::string::npos) return;
  std::string port = line.substr(prefix.size(), query - prefix.size());
  std::string token = line.substr(query + 4);
  bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
  // The token must be exactly 32 lowercase hex digits.
  bool hex = token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (digits && hex) {
    port_ = std::stoi(port);
    token_ = token;
  }
}

ProgramUnderTest::~ProgramUnderTest() {
  kill();
  std::error_code ignored;
  std::filesystem::remove_all(workDir_, ignored);
}

void ProgramUnderTest::kill() {
  // Nothing to do if no child was started or it was already killed; resetting pid_ to -1 makes a
  // second call harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Reaps the child so no zombie remains.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

HttpReply ProgramUnderTest::request(const std::string& method, const std::string& target,
                                    const std::string& body,
                                    const std::map<std::string, std::string>& headers) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // If the connection cannot be made, for example because port_ is still 0, an empty reply with
  // status 0 is returned.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return {};
  }
  // Connection: close makes the server end the connection, which is what ends the recv loop below.
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
  // Content-Length is always sent, as 0 for an empty body.
  raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < raw.size();) {
    // MSG_NOSIGNAL turns a peer that closes early into an error return instead of SIGPIPE ending
    // the test process.
    ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  // Reads until the peer closes or an error occurs.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return parseReply(answer);
}

nlohmann::json ProgramUnderTest::api(const std::string& path, const nlohmann::json& body, int* status) {
  auto reply =
      request("POST", path, body.dump(), {{"X-Token", token_}, {"Content-Type", "application/json"}});
  if (status != nullptr) *status = reply.status;
  // Parsing with exceptions disabled, so a body that is not JSON does not throw.
  return nlohmann::json::parse(reply.body, nullptr, false);
}

}  // namespace k31::testing
