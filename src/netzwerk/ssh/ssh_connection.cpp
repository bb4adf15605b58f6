/*
 * Runs one shell command per SSH session channel over a non-blocking libssh session, driving the
 * session's event loop through pump until the channel is open, the exec request is answered, all
 * input is written and the server closes the channel. libssh's channel callbacks fill a
 * CommandState that lives on run's stack; Channel registers them and removes them again before
 * closing, so the state outlives every callback. One deadline of commandTimeLimit covers
 * everything after the channel has opened. makeSshConnection puts the session into a libssh event
 * and makes it non-blocking, which the SSH_AGAIN loops in run depend on.
 */
#include "netzwerk/ssh/ssh_connection.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "netzwerk/ssh/client_messages.h"

namespace k31::netzwerk {
namespace {

using Clock = std::chrono::steady_clock;

// What the server reported about one command, filled in by libssh's channel callbacks.
struct CommandState {
  std::string output;
  std::string errors;
  std::optional<int> exitStatus;
  std::optional<std::string> exitSignal;
  std::string signalMessage;
  bool closed = false;
  bool tooLarge = false;
  ssh_channel_callbacks_struct callbacks{};
};

int onData(ssh_session, ssh_channel, void* data, std::uint32_t length, int isStderr, void* user) {
  auto& state = *static_cast<CommandState*>(user);
  // The limit counts stdout and stderr together: with 16 MiB less 100 bytes already kept, a
  // 200-byte chunk on either stream sets tooLarge and is dropped, and run then stops waiting.
  if (state.output.size() + state.errors.size() + length > commandOutputLimit) {
    state.tooLarge = true;
  } else {
    (isStderr != 0 ? state.errors : state.output).append(static_cast<const char*>(data), length);
  }
  // The full length is reported as consumed even when the chunk was dropped, so libssh does not
  // keep offering the same bytes.
  return static_cast<int>(length);
}

void onClose(ssh_session, ssh_channel, void* user) { static_cast<CommandState*>(user)->closed = true; }

void onExitStatus(ssh_session, ssh_channel, int status, void* user) {
  static_cast<CommandState*>(user)->exitStatus = status;
}

void onExitSignal(ssh_session, ssh_channel, const char* signal, int, const char* message, const char*,
                  void* user) {
  auto& state = *static_cast<CommandState*>(user);
  // A missing signal name still marks the command as ended by a signal, which commandFailure
  // checks before the exit status.
  state.exitSignal = signal != nullptr ? signal : "";
  state.signalMessage = message != nullptr ? message : "";
}

// One session channel with the callbacks that capture its outcome. Closing it is all that
// happens to a command still running; libssh lets the channel go once the server agrees.
class Channel {
 public:
  // When ssh_channel_new fails, nothing is registered and the destructor does nothing; run checks
  // get() for null before using the channel.
  Channel(ssh_session session, CommandState& state) : channel_(ssh_channel_new(session)), state_(state) {
    if (channel_ == nullptr) return;
    state_.callbacks.userdata = &state_;
    state_.callbacks.channel_data_function = onData;
    state_.callbacks.channel_close_function = onClose;
    state_.callbacks.channel_exit_status_function = onExitStatus;
    state_.callbacks.channel_exit_signal_function = onExitSignal;
    ssh_callbacks_init(&state_.callbacks);
    ssh_set_channel_callbacks(channel_, &state_.callbacks);
  }
  ~Channel() {
    if (channel_ == nullptr) return;
    // The callbacks are removed before the close, so nothing reported for this channel afterwards
    // writes into the CommandState that run destroys right after.
    ssh_remove_channel_callbacks(channel_, &state_.callbacks);
    ssh_channel_close(channel_);
    ssh_channel_free(channel_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ssh_channel get() const { return channel_; }

 private:
  ssh_channel channel_;
  CommandState& state_;
};

std::string libsshError(ssh_session session) {
  std::string text = ssh_get_error(session);
  return text.empty() ? "connection lost" : text;
}

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The result is clamped to 1,000,000 ms so it fits an int. It is 0 once the deadline has passed,
  // and callers treat 0 as a time-out before they ever call pump with it.
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1'000'000)) : 0;
}

// The outcome once the command has ended or the connection is gone.
std::optional<std::string> commandFailure(const CommandState& state) {
  // A signal outranks any exit status. Neither a signal nor a status, for example after the
  // connection was lost, counts as a failure.
  if (state.exitSignal) return exitSignalFailure(*state.exitSignal, state.signalMessage);
  if (!state.exitStatus) return std::string(exitMissing);
  if (*state.exitStatus != 0) return exitStatusFailure(*state.exitStatus);
  return std::nullopt;
}

}  // namespace

SshConnection::SshConnection(Socket socket, SessionHandle session, EventHandle event)
    : socket_(std::move(socket)), session_(std::move(session)), event_(std::move(event)) {}

// The session leaves the event before the members go, which happens in the order event_, session_,
// socket_.
SshConnection::~SshConnection() { ssh_event_remove_session(event_.get(), session_.get()); }

bool SshConnection::pump(int milliseconds) {
  if (ssh_event_dopoll(event_.get(), milliseconds) == SSH_ERROR) return false;
  return ssh_is_connected(session_.get()) != 0 &&
         (ssh_get_status(session_.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

RunOutcome SshConnection::run(std::string_view command, std::optional<std::string_view> input) {
  const std::string commandText(command);
  CommandState state;
  // state is declared before channel so that it is destroyed after Channel has removed the
  // callbacks that point at it.
  Channel channel(session_.get(), state);
  if (channel.get() == nullptr) return {"", Error{libsshError(session_.get())}};
  int opened = SSH_AGAIN;
  // Opening has no deadline: pump(-1) waits until traffic arrives. If the connection dies, opened
  // stays SSH_AGAIN and the check below reports it.
  while ((opened = ssh_channel_open_session(channel.get())) == SSH_AGAIN && pump(-1)) {
  }
  if (opened != SSH_OK) {
    std::string text = libsshError(session_.get());
    std::optional<std::string> rejected = sessionRejected(text);
    return {"", Error{rejected ? *rejected : text}};
  }

  const Clock::time_point deadline = Clock::now() + commandTimeLimit;
  const RunOutcome timedOut{"", Error{"Zeitüberschreitung bei: " + commandText}};
  // Failures keep the output gathered so far and pass the collected stderr text along with the
  // client's text.
  auto failed = [&](const std::string& clientText) {
    return RunOutcome{state.output, Error{commandFailure(commandText, clientText, state.errors)}};
  };

  int executed = SSH_AGAIN;
  while (!state.closed &&
         (executed = ssh_channel_request_exec(channel.get(), commandText.c_str())) == SSH_AGAIN) {
    int left = millisecondsUntil(deadline);
    if (left == 0) return timedOut;
    if (!pump(left)) break;
  }
  // libssh would wait for the answer to the exec request even after the server closed the
  // session: a session closed with an outcome ran the command, one closed without was refused.
  bool reported = state.exitStatus || state.exitSignal;
  // For example, a server that runs a short command and closes at once leaves closed with an exit
  // status, which counts as executed even though the exec request got no answer.
  if (executed != SSH_OK && !(state.closed && reported)) {
    std::string text = libsshError(session_.get());
    if (state.closed || text.starts_with("Channel request exec failed")) {
      return failed(commandRefused(commandText));
    }
    return failed(text);
  }

  // Without input the view is empty, so the first pass sends EOF at once.
  std::string_view pending = input.value_or(std::string_view());
  bool endOfInputSent = false;
  while (!state.closed && !state.tooLarge) {
    if (!endOfInputSent) {
      // At most 1 MiB goes out per pass. Only the count ssh_channel_write returns is removed, so a
      // partial write continues on the next pass; 3 MiB of input takes at least three passes
      // before EOF.
      std::size_t piece = std::min<std::size_t>(pending.size(), 1 << 20);
      int written = piece == 0 ? 0 : ssh_channel_write(channel.get(), pending.data(), std::uint32_t(piece));
      if (written < 0) return failed(libsshError(session_.get()));
      pending.remove_prefix(static_cast<std::size_t>(written));
      if (pending.empty()) {
        // EOF ends the command's stdin; without it, a command that reads stdin would wait until
        // the time limit.
        ssh_channel_send_eof(channel.get());
        endOfInputSent = true;
      }
    }
    int left = millisecondsUntil(deadline);
    if (left == 0) return timedOut;
    if (!pump(left)) break;
  }
  // Overflow throws away all output, including what was kept below the limit.
  if (state.tooLarge) {
    return {"", Error{"Die Ausgabe von " + commandText + " ist größer als 16 MiB und wurde verworfen."}};
  }
  std::optional<std::string> failure = commandFailure(state);
  if (failure) return failed(*failure);
  return {std::move(state.output), std::nullopt};
}

Result<std::unique_ptr<Connection>> makeSshConnection(Socket socket, SessionHandle session) {
  EventHandle event(ssh_event_new());
  // Both a failed allocation and a failed add are reported with the same text.
  if (!event || ssh_event_add_session(event.get(), session.get()) != SSH_OK) {
    return Error{handshakeFailure("out of memory")};
  }
  ssh_set_blocking(session.get(), 0);
  return std::unique_ptr<Connection>(
      std::make_unique<SshConnection>(std::move(socket), std::move(session), std::move(event)));
}

}  // namespace k31::netzwerk
