/*
 * Opens a TCP connection under one deadline shared by name resolution and the connection attempts.
 * resolve first tries the host as a numeric address without any lookup. Otherwise the system
 * resolver runs in a detached thread while the caller waits on a condition variable until the
 * deadline. connectTcp then tries each resolved address in turn with a non-blocking connect,
 * returning the first success or else the first error. The platform differences between Winsock
 * and POSIX sit in small helpers; ensureSockets must run before any socket call.
 */
#include "netzwerk/ssh/tcp_connect.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace k31::netzwerk {
namespace {

using Clock = std::chrono::steady_clock;
using AddressList = std::shared_ptr<addrinfo>;

#ifdef _WIN32
int lastSocketError() { return WSAGetLastError(); }
void closeNative(NativeSocket handle) { closesocket(handle); }
// With Winsock, a non-blocking connect still in progress reports WSAEWOULDBLOCK rather than an
// in-progress code.
bool connectPending(int error) { return error == WSAEWOULDBLOCK; }
std::string socketErrorText(int error) {
  if (error == WSAECONNREFUSED) return "connection refused";
  return "error " + std::to_string(error);
}
bool makeNonBlocking(NativeSocket handle) {
  u_long on = 1;
  return ioctlsocket(handle, FIONBIO, &on) == 0;
}
void ensureSockets() {
  static std::once_flag started;
  // call_once makes WSAStartup run once per process, even when several threads connect at once;
  // its result is not checked.
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}
#else
int lastSocketError() { return errno; }
void closeNative(NativeSocket handle) { close(handle); }
bool connectPending(int error) { return error == EINPROGRESS; }
std::string socketErrorText(int error) { return std::strerror(error); }
// Not inherited by the browser that the program starts.
bool makeNonBlocking(NativeSocket handle) {
  // F_SETFD replaces the descriptor flags with FD_CLOEXEC. The whole call fails if any of the
  // three fcntl calls fails.
  int flags = fcntl(handle, F_GETFL);
  return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(handle, F_SETFD, FD_CLOEXEC) == 0;
}
void ensureSockets() {}
#endif

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Shared ownership with a freeaddrinfo deleter lets the list pass from the lookup thread to the
// caller and be freed when its last owner lets go.
AddressList owned(addrinfo* list) {
  return AddressList(list, [](addrinfo* l) { freeaddrinfo(l); });
}

addrinfo lookupHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV: the port is always a decimal string, so no service lookup takes place.
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

// The system resolver cannot be interrupted, so a slow lookup runs in a thread of its own
// that is left behind when the time is up.
struct Lookup {
  // Held through a shared_ptr by both the caller and the thread, so a thread still running after
  // the time-out writes into memory that is still alive.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  int status = 0;
  AddressList addresses;
};

Result<AddressList> resolve(const std::string& host, const std::string& port, Clock::time_point deadline) {
  std::string failure = "dial tcp: lookup " + host + ": ";
  // A NUL would cut the name short at c_str(), so a different name would be looked up; such a host
  // is refused outright.
  if (host.find('\0') != std::string::npos) return Error{failure + "no such host"};
  addrinfo hints = lookupHints(AI_NUMERICHOST);
  addrinfo* list = nullptr;
  int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (status == 0) return owned(list);
  // EAI_NONAME from the numeric-only attempt means the text is not an IP literal and needs a real
  // lookup; any other error is final.
  if (status != EAI_NONAME) return Error{failure + gai_strerror(status)};

  auto lookup = std::make_shared<Lookup>();
  // The thread captures its own copies of host and port because the caller may have returned long
  // before the thread finishes.
  std::thread([lookup, host, port] {
    addrinfo nameHints = lookupHints(0);
    addrinfo* found = nullptr;
    int result = getaddrinfo(host.c_str(), port.c_str(), &nameHints, &found);
    std::lock_guard<std::mutex> guard(lookup->lock);
    lookup->status = result;
    if (result == 0) lookup->addresses = owned(found);
    lookup->done = true;
    lookup->finished.notify_one();
  }).detach();

  std::unique_lock<std::mutex> guard(lookup->lock);
  // The predicate covers a thread that finished before the wait began, and spurious wake-ups. A
  // false result means the deadline passed, while the thread runs on.
  if (!lookup->finished.wait_until(guard, deadline, [&] { return lookup->done; })) {
    return Error{failure + "i/o timeout"};
  }
  if (lookup->status != 0) return Error{failure + gai_strerror(lookup->status)};
  return lookup->addresses;
}

std::string numericAddress(const addrinfo& address) {
  char host[NI_MAXHOST] = "";
  char port[NI_MAXSERV] = "";
  getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), host, sizeof host, port,
              sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  if (address.ai_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}

// Waits until the connection attempt ends; 0 when it succeeded, the socket error otherwise,
// -1 when the time ran out.
int awaitConnect(NativeSocket handle, Clock::time_point deadline) {
#ifdef _WIN32
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(handle, &writable);
  FD_SET(handle, &failed);
  int wait = millisecondsUntil(deadline);
  // The remaining milliseconds are split for timeval: 2500 ms becomes 2 s and 500000 µs.
  timeval limit{wait / 1000, (wait % 1000) * 1000};
  int ready = select(0, nullptr, &writable, &failed, &limit);
#else
  pollfd watched{handle, POLLOUT, 0};
  int ready = 0;
  do {
    // After EINTR, poll is called again with the remaining time worked out afresh.
    ready = poll(&watched, 1, millisecondsUntil(deadline));
  } while (ready < 0 && errno == EINTR);
#endif
  // Socket error codes are positive, so -1 for a time-out cannot clash with them.
  if (ready == 0) return -1;
  if (ready < 0) return lastSocketError();
  int error = 0;
  socklen_t length = sizeof error;
  // Once the socket is writable or failed, SO_ERROR holds the connect's result.
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return lastSocketError();
  }
  return error;
}

Result<Socket> connectTo(const addrinfo& address, Clock::time_point deadline) {
  std::string failure = "dial tcp " + numericAddress(address) + ": ";
  // Socket owns the handle, so it is closed on every failure return below.
  Socket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (socket.get() == noSocket || !makeNonBlocking(socket.get())) {
    return Error{failure + "socket: " + socketErrorText(lastSocketError())};
  }
  int error = 0;
  // A connect that succeeds at once returns 0 and skips the wait.
  if (connect(socket.get(), address.ai_addr, static_cast<socklen_t>(address.ai_addrlen)) != 0) {
    error = lastSocketError();
    if (connectPending(error)) error = awaitConnect(socket.get(), deadline);
  }
  if (error == -1) return Error{failure + "i/o timeout"};
  if (error != 0) return Error{failure + "connect: " + socketErrorText(error)};
  int on = 1;
  // The result is not checked; if the call fails, the connection is kept with Nagle's algorithm
  // on.
  setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return socket;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The handle already held is closed first; the self-check keeps a self-move from closing the
    // handle it keeps.
    if (handle_ != noSocket) closeNative(handle_);
    handle_ = other.handle_;
    other.handle_ = noSocket;
  }
  return *this;
}

Socket::~Socket() {
  if (handle_ != noSocket) closeNative(handle_);
}

Result<Socket> connectTcp(const std::string& host, int port, std::chrono::milliseconds limit) {
  ensureSockets();
  Clock::time_point deadline = Clock::now() + limit;
  Result<AddressList> addresses = resolve(host, std::to_string(port), deadline);
  if (!addresses) return addresses.error();
  std::optional<Error> first;
  // With two addresses, the first refused and the second timing out, the error returned is the
  // first one's "connection refused". Once the deadline has passed, the remaining addresses are
  // not tried.
  for (const addrinfo* address = addresses->get(); address != nullptr; address = address->ai_next) {
    Result<Socket> socket = connectTo(*address, deadline);
    if (socket) return socket;
    if (!first) first = socket.error();
    if (millisecondsUntil(deadline) == 0) break;
  }
  // A resolver answer with no addresses is reported as an unknown host.
  if (!first) return Error{"dial tcp: lookup " + host + ": no such host"};
  return *first;
}

}  // namespace k31::netzwerk
