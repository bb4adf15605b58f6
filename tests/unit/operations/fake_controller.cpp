/*
 * Implements the in-memory controller for the operations tests. run records each command, then
 * applies a lost connection or a pending injected fault before passing the text to execute.
 * execute parses the few shell forms that the load and save code sends and acts on the files map.
 * A fault fires once, on the chosen matching command, and is then cleared; only cut leaves lasting
 * state.
 */
#include "fake_controller.h"

#include "netzwerk/operations/settings_operations.h"

namespace k31::testing {
namespace {

// substr clamps, so a text shorter than the prefix never matches, and an empty prefix matches
// every command.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Puts the command first and mimics the client's exit-status wording, so that tests can match the
// caller's message with StartsWith.
netzwerk::RunOutcome exitStatus1(const std::string& command, std::string_view stderrText) {
  return {"", Error{command + ": Process exited with status 1 " + std::string(stderrText)}};
}

}  // namespace

// Replaces any pending fault. An occurrence of 2 lets the first matching command through and fails
// the second.
void FakeController::inject(Fault fault, std::string prefix, int occurrence) {
  fault_ = fault;
  faultPrefix_ = std::move(prefix);
  faultCountdown_ = occurrence;
}

netzwerk::RunOutcome FakeController::run(std::string_view commandText,
                                         std::optional<std::string_view> input) {
  std::string command(commandText);
  // The command is recorded before any fault is checked, so failed commands also show up in
  // commands.
  commands.push_back(command);
  if (cut_) return {"", Error{"ssh: rejected: connect failed (session lost)"}};
  // Because of short-circuit evaluation, the countdown only drops on commands that match the
  // prefix.
  if (fault_ && startsWith(command, faultPrefix_) && --faultCountdown_ == 0) {
    Fault fault = *fault_;
    fault_.reset();
    switch (fault) {
      case Fault::fail:
        return exitStatus1(command, "injected failure");
      case Fault::timeout:
        return {"", Error{"Zeitüberschreitung bei: " + command}};
      case Fault::cut:
        cut_ = true;
        return {"", Error{"ssh: rejected: connect failed (session lost)"}};
      // The real command still runs, so writes still land. The appended '!' only makes a read-back
      // differ from what was written.
      case Fault::garbleOutput: {
        auto outcome = execute(command, input);
        outcome.output.push_back('!');
        return outcome;
      }
    }
  }
  return execute(command, input);
}

netzwerk::RunOutcome FakeController::execute(const std::string& command,
                                             std::optional<std::string_view> input) {
  if (startsWith(command, "test -f ")) {
    if (files.count(command.substr(8)) == 0) return exitStatus1(command, "");
    return {"", std::nullopt};
  }
  // This must come before the plain "cat " branch, whose prefix would also match writes.
  if (startsWith(command, "cat > ")) {
    files[command.substr(6)] = std::string(input.value_or(""));
    return {"", std::nullopt};
  }
  if (startsWith(command, "cat ")) {
    auto file = files.find(command.substr(4));
    if (file == files.end()) return exitStatus1(command, "cat: can't open");
    return {file->second, std::nullopt};
  }
  if (startsWith(command, "cp ")) {
    // The source path runs from after "cp " to the next blank, so it cannot contain a blank.
    auto blank = command.find(' ', 3);
    auto source = files.find(command.substr(3, blank - 3));
    if (source == files.end()) return exitStatus1(command, "cp: can't stat");
    files[command.substr(blank + 1)] = source->second;
    return {"", std::nullopt};
  }
  if (startsWith(command, "mv -f ")) {
    auto blank = command.find(' ', 6);
    // For "mv -f a.new a && sync" the source is "a.new" and the target is "a". Without " && sync",
    // find gives npos, the length wraps, and substr takes the rest of the text.
    auto target = command.substr(blank + 1, command.find(" && sync") - blank - 1);
    auto source = files.find(command.substr(6, blank - 6));
    if (source == files.end()) return exitStatus1(command, "mv: can't rename");
    files[target] = source->second;
    // Inserting into a std::map does not invalidate source, so it can still be erased after the
    // copy.
    files.erase(source);
    return {"", std::nullopt};
  }
  if (command == netzwerk::rebootCommand) {
    ++reboots;
    return {"", std::nullopt};
  }
  // Any other text fails with status 127, as an unknown shell command would.
  return {"", Error{command + ": Process exited with status 127 sh: not found"}};
}

}  // namespace k31::testing
