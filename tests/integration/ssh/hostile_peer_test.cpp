/*
 * Points dial at a ScriptedPeer that breaks the SSH handshake in a different way per case. Each
 * dial must fail with a "handshake failed" message, record no host key and leave no descriptor
 * open. Each ScriptedPeer is destroyed at the end of its loop iteration, so its sockets are closed
 * before the next case binds the same address again.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "controller_fixture.h"

namespace k31::netzwerk {
namespace {

// A peer on port 22 of a spare loopback address that answers one connection with a script
// and then hangs up.
class ScriptedPeer {
 public:
  ScriptedPeer(const char* address, std::function<void(int)> script) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // SO_REUSEADDR lets each case bind port 22 on the same address right after the previous case
    // closed it.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(22);
    inet_pton(AF_INET, address, &where.sin_addr);
    // If binding or listening fails, no thread starts and listening() reports false. Binding port
    // 22 works only where the test namespace allows it.
    listening_ =
        bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && listen(listener_, 1) == 0;
    if (listening_) {
      // Accepts exactly one connection, runs the script on it, then closes it. If accept fails,
      // the script never runs.
      thread_ = std::thread([this, script = std::move(script)] {
        int peer = accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        script(peer);
        close(peer);
      });
    }
  }
  ~ScriptedPeer() {
    // Shuts the listener down first, which wakes an accept still blocked because no dial arrived.
    // Without it, join could wait forever.
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool listening() const { return listening_; }

 private:
  int listener_ = -1;
  bool listening_ = false;
  std::thread thread_;
};

void sendAll(int peer, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL makes a write to a peer that hung up fail with an error instead of raising
    // SIGPIPE. The loop then stops at that first failure.
    ssize_t n = send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Consumes one read of the client's data, such as its version line, before the script goes on. How
// much arrives and whether the read fails are ignored.
void readSome(int peer) {
  char buffer[4096];
  [[maybe_unused]] ssize_t n = recv(peer, buffer, sizeof buffer, 0);
}

std::string randomBytes(std::size_t count) {
  // The fixed seed gives the same bytes on every run, so a failing case repeats. Each byte keeps
  // the low eight bits of one generator output.
  std::mt19937 generator(31);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

using HostilePeerTest = ControllerTest;

TEST_F(HostilePeerTest, BrokenHandshakesEndInAClearMessage) {
  struct Case {
    const char* reason;
    std::function<void(int)> script;
  };
  const Case cases[] = {
      {"hangs up at once", [](int) {}},
      {"garbage instead of a version line", [](int peer) { sendAll(peer, randomBytes(64 * 1024)); }},
      {"endless lines before the version",
       [](int peer) {
         // 2000 lines of 31 bytes each is 62,000 bytes with no version line. The client must give
         // up on it rather than wait.
         for (int i = 0; i < 2000; ++i) sendAll(peer, "Willkommen auf dem Controller\r\n");
       }},
      {"hangs up after the version exchange",
       [](int peer) {
         sendAll(peer, "SSH-2.0-OpenSSH_9.2\r\n");
         readSome(peer);
       }},
      {"garbage packets after the version",
       [](int peer) {
         sendAll(peer, "SSH-2.0-OpenSSH_9.2\r\n");
         readSome(peer);
         sendAll(peer, randomBytes(256 * 1024));
       }},
      {"announces a huge packet and hangs up",
       [](int peer) {
         sendAll(peer, "SSH-2.0-OpenSSH_9.2\r\n");
         readSome(peer);
         // Sends a made-up packet header with 1000 random bytes after it, then hangs up.
         sendAll(peer, std::string("\x7F\xFF\xFF\xFF\x14", 5) + randomBytes(1000));
       }},
  };
  // Counted once before all cases, so one leak in any case shows at the end.
  const int descriptors = openDescriptors();
  for (const Case& c : cases) {
    ScriptedPeer peer("127.0.0.7", c.script);
    ASSERT_TRUE(peer.listening()) << "port 22 on 127.0.0.7 must be free inside the test namespace";
    Result<std::unique_ptr<Connection>> connection = dial("127.0.0.7", *access);
    ASSERT_FALSE(connection) << c.reason;
    EXPECT_TRUE(connection.error().message.starts_with(
        "Keine SSH-Verbindung zu 127.0.0.7:22 möglich: ssh: handshake failed: "))
        << c.reason << ": " << connection.error().message;
  }
  EXPECT_FALSE(std::filesystem::exists(knownHosts()));
  EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace
}  // namespace k31::netzwerk
