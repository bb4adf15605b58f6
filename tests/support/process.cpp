/*
 * Starts a program with posix_spawnp, feeds it standard input through a pipe and collects its
 * standard output and error in a single poll loop. The loop runs until both outputs reach end of
 * file or a deadline passes. Pipe owns both ends of each close-on-exec pipe and closes them when
 * it leaves scope; the parent closes the child's ends right after spawning so that end of file can
 * arrive. SigpipeBlocked keeps SIGPIPE blocked in the calling thread during the run and hands the
 * earlier mask to the child. environment lays the extra settings over environ, and pointers builds
 * the null-terminated char* arrays that spawning needs.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace k31::testing {
namespace {

class Pipe {
 public:
  Pipe() {
    // When pipe2 fails, both ends are set to -1, so ok() reports false and the destructor closes
    // nothing.
    if (pipe2(fds_.data(), O_CLOEXEC) != 0) fds_ = {-1, -1};
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

 private:
  // The end is reset to -1 after closing, so a second close of the same end does nothing;
  // runProcess relies on this when it closes the input end again after the loop.
  void closeEnd(int end) {
    if (fds_[end] >= 0) ::close(fds_[end]);
    fds_[end] = -1;
  }
  std::array<int, 2> fds_{};
};

// SIGPIPE from writing to a child that stopped reading must not end the test: it is blocked
// in this thread while the child runs and swallowed if it came.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    // The old mask is kept for two uses: the destructor restores it, and runProcess gives it to
    // the child so SIGPIPE is not blocked there.
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeBlocked() {
    // A zero timeout makes sigtimedwait only take a SIGPIPE that is already pending, without
    // waiting. Restoring the mask therefore cannot deliver it.
    timespec now{};
    while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
};

// The pointers refer into the strings in texts, so the result is valid only while texts lives and
// stays unchanged. The trailing nullptr ends the array the way argv and envp expect.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// An inherited entry is dropped when it starts with the name and '=' of any extra entry. For
// example, "LANG=C" yields "LANG=", which drops "LANG=de_DE" but keeps "LANGUAGE=x". The extras
// are then appended.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const auto& added : extra) {
      // For an entry without '=', find returns npos and npos + 1 wraps to 0, giving an empty name
      // that matches every inherited entry.
      auto name = added.substr(0, added.find('=') + 1);
      replaced = replaced || text.compare(0, name.size(), name) == 0;
    }
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// Makes one read per call. On end of file, or on any error other than EINTR, the caller's fd is
// set to -1; poll ignores a negative descriptor, and the loop ends once both outputs are -1.
void readSome(int& fd, std::string& into) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    fd = -1;
  }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input,
                         std::chrono::milliseconds timeLimit, const std::vector<std::string>& extraEnv) {
  ProcessResult result;
  Pipe in, out, err;
  // An empty argv or a failed pipe returns the default result: exitCode -1, no signal and empty
  // outputs.
  if (argv.empty() || !in.ok() || !out.ok() || !err.ok()) return result;
  SigpipeBlocked sigpipe;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These dup2 actions run in the child and copy the pipe ends onto descriptors 0, 1 and 2. The
  // originals are close-on-exec and vanish at exec.
  posix_spawn_file_actions_adddup2(&actions, in.read(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that a time-out ends the program's children too.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The child gets the caller's original mask, so SIGPIPE is not blocked in the program that runs.
  posix_spawnattr_setsigmask(&attributes, &sigpipe.previous());
  // The process group and mask set above only take effect with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  // The arguments are copied because pointers needs non-const strings to hand out char*.
  std::vector<std::string> args(argv.begin(), argv.end());
  std::vector<std::string> env = environment(extraEnv);
  pid_t pid = -1;
  int spawned =
      posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, pointers(args).data(), pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp reports failure through its return value; here that becomes a message in err with
  // exitCode still -1.
  if (spawned != 0) {
    result.err = "cannot start " + args[0];
    return result;
  }
  // The parent's copies of the child's ends must go. While out or err still has an open write end
  // here, reading would never see end of file.
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  // With no input, stdin is closed at once so the child reads end of file immediately.
  if (input.empty()) {
    in.closeWrite();
  } else {
    // Never block on a child that writes a full pipe before it reads its input.
    fcntl(in.write(), F_SETFL, O_NONBLOCK);
  }

  auto deadline = std::chrono::steady_clock::now() + timeLimit;
  std::size_t written = 0;
  int outFd = out.read();
  int errFd = err.read();
  // Only the two outputs keep the loop going. Once the input end is closed, in.write() is -1 and
  // poll skips it.
  while (outFd >= 0 || errFd >= 0) {
    // The remaining time is recomputed on each pass. For example, with a 60 s limit and 59.5 s
    // gone, poll waits at most 500 ms.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      // A negative pid signals the whole process group. The group id equals the child's pid
      // because of the setpgroup(0) above.
      kill(-pid, SIGKILL);
      break;
    }
    std::array<pollfd, 3> watch{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {in.write(), POLLOUT, 0}}};
    // EINTR only repeats the pass. Any other poll failure ends the loop without setting timedOut.
    if (poll(watch.data(), watch.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    // Nonzero revents also covers POLLHUP and POLLERR, so readSome runs and sees end of file or
    // the error.
    if (watch[0].revents != 0) readSome(outFd, result.out);
    if (watch[1].revents != 0) readSome(errFd, result.err);
    if (watch[2].revents != 0) {
      // The non-blocking write may take only part of the input; written is the offset of the first
      // byte not yet sent.
      ssize_t n = ::write(in.write(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // The input end is closed once everything is written, or on a real error such as EPIPE when
      // the child closed its stdin. Blocked SIGPIPE lets EPIPE arrive as errno.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.closeWrite();
    }
  }
  // This covers the exits by time-out or by poll failure, where input may still be open.
  in.closeWrite();

  int status = 0;
  // waitpid is repeated on EINTR; it also reaps a child killed above, whose status then reports
  // SIGKILL.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace k31::testing
