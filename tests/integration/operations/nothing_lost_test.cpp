/*
 * Runs one real save of both controller files, records every remote command it issued, and then
 * repeats the save with a fault at each of those commands, with the program killed at evenly
 * spread moments, and with a rename that hangs past its time-out. After each attempt,
 * expectNothingLost compares both files against the contents from before and after the clean save.
 * It also looks for a backup of each replaced file and checks that the reported status matches
 * what is on disk. Each attempt calls restoreControllerFiles first, because the clean save in
 * SetUp leaves the files already new.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <map>
#include <thread>

#include "api_fixture.h"

// Whatever goes wrong during a save — a failing command, a lost connection, a killed
// program, a read-back that differs — each controller file is exactly its old or exactly
// its new content, a replaced file has a backup of its old content, and success is only
// reported when both files are new.
namespace k31::testing {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The settings every save in this file sends. They must differ from what the controller holds, or
// SetUp's save would write nothing and leave no steps to fault.
const json settings = {{"mode", "static"},
                       {"address", "192.168.1.60"},
                       {"netmask", "/24"},
                       {"gateway", "192.168.1.1"},
                       {"dns", "8.8.8.8"}};

struct Step {
  std::string command;
  // Counts from 1 for each distinct command text. If the same cat runs twice, the first run gets 1
  // and the read-back gets 2.
  int occurrence;  // the same text may run twice (the read-back)
};

class NothingLost : public SettingsApi {
 protected:
  // Times a clean save, keeps its results as the "new" file contents, and turns the command log
  // into numbered steps. The elapsed time sets the kill moments of
  // ProgramKilledAtAnyMomentOfASave.
  void SetUp() override {
    SettingsApi::SetUp();
    auto started = Clock::now();
    auto first = save(settings, true);
    cleanSaveTime = Clock::now() - started;
    // An unchanged save would run no write commands, so the fault loop would test nothing.
    ASSERT_EQ(first["unchanged"], false) << first.dump();
    newConfig = readHostFile(controllerPath("config"));
    newResolver = readHostFile(controllerPath("dns"));
    std::map<std::string, int> seen;
    // ++seen[command] numbers repeats in log order, so the occurrence matches the "@n" that
    // controllerFault expects for the nth run of that text.
    for (const auto& command : commandLog()) steps.push_back({command, ++seen[command]});
    ASSERT_GE(steps.size(), 14u) << "a save of both files runs at least fourteen commands";
  }

  // True if any backup of the named file on the controller has exactly this content. Backups that
  // hold other contents do not count.
  bool hasBackupHolding(const std::string& fileName, const std::string& content) {
    for (const auto& name : backupsOf(fileName)) {
      if (networkFile(name) == content) return true;
    }
    return false;
  }

  // Only the file checks apply when status is 0, as in the kill cases. Statuses other than 200 and
  // 400 skip the answer checks, so callers check the status range themselves.
  void expectNothingLost(const std::string& label, int status, const json& answer) {
    std::string config = readHostFile(controllerPath("config"));
    std::string dns = readHostFile(controllerPath("dns"));
    EXPECT_TRUE(config == oldConfig || config == newConfig)
        << label << ": configuration file is neither old nor new";
    EXPECT_TRUE(dns == oldResolver || dns == newResolver)
        << label << ": resolver file is neither old nor new";
    // The backup check runs only for a file that was actually replaced. A file still old needs no
    // backup.
    if (config == newConfig) {
      EXPECT_TRUE(hasBackupHolding("config", oldConfig)) << label << ": replaced without backup";
    }
    if (dns == newResolver) {
      EXPECT_TRUE(hasBackupHolding("dns", oldResolver)) << label << ": replaced without backup";
    }
    if (status == 200) {
      EXPECT_TRUE(config == newConfig && dns == newResolver)
          << label << ": success reported, files not both new";
    } else if (status == 400) {
      EXPECT_FALSE(answer.value("error", "").empty()) << label;
    }
  }

  Clock::duration cleanSaveTime{};
  std::string newConfig, newResolver;
  std::vector<Step> steps;
};

// For every step, this fails the command, cuts the connection before or after it, or signals it. A
// read-back also gets a garbled reply. With at least fourteen steps, that is at least 56 faulted
// saves.
TEST_F(NothingLost, FaultAtEveryRemoteStep) {
  for (const auto& step : steps) {
    std::vector<std::string> actions = {"fail", "cut-before", "cut-after", "signal"};
    // A step is the read-back when it starts with "cat /" and is its second occurrence. The first
    // cat of the same file reads the current content.
    bool readBack = step.command.rfind("cat /", 0) == 0 && step.occurrence == 2;
    if (readBack) actions.push_back("garble");
    for (const auto& action : actions) {
      // Each attempt must start from the old files; otherwise a previous attempt's partial result
      // would count as "old".
      restoreControllerFiles();
      controllerFault(action + "@" + std::to_string(step.occurrence), step.command);
      int status = 0;
      auto answer = save(settings, true, &status);
      std::string label = action + " at \"" + step.command + "\" #" + std::to_string(step.occurrence);
      EXPECT_TRUE(status == 200 || status == 400) << label;
      expectNothingLost(label, status, answer);
      if (readBack && action == "garble") {
        EXPECT_EQ(status, 400) << label << ": a read-back that differs must be reported";
      }
    }
  }
}

// Kills the program at twelve moments spread evenly across the clean save time, from at once to
// the full time.
TEST_F(NothingLost, ProgramKilledAtAnyMomentOfASave) {
  const int moments = 12;
  for (int i = 0; i < moments; ++i) {
    restoreControllerFiles();
    // The previous round killed the program, so each round starts a fresh one.
    startProgram();
    // For i from 0 to 11, the delay is cleanSaveTime·i/11. For a 1100 ms clean save, that gives 0,
    // 100, …, 1100 ms.
    auto delay = cleanSaveTime * i / (moments - 1);
    // The save's answer is ignored because the kill cuts it off. Only the files on the controller
    // are judged, with status 0.
    std::thread saving([&] { (void)save(settings, true); });
    std::this_thread::sleep_for(delay);
    program->kill();
    // The thread must be joined before the next round restarts the program and restores the files.
    saving.join();
    // Commands already on their way finish on the controller.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectNothingLost(
        "killed after " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) + " ms",
        0, json());
  }
}

// The rename of the configuration file hangs, so the save reports a time-out. The files are
// checked right away and again after the hung rename has had time to run.
TEST_F(NothingLost, RenameThatTimesOutAndCompletesLater) {
  restoreControllerFiles();
  controllerFault("hang", "mv -f /boot/Tevrane/Network/config.new");
  int status = 0;
  auto answer = save(settings, true, &status);
  EXPECT_EQ(status, 400);
  // The error names the replaced file and quotes the full command, including its "&& sync".
  EXPECT_EQ(answer.value("error", ""),
            "Ersetzen von /boot/Tevrane/Network/config fehlgeschlagen: Zeitüberschreitung bei: mv -f "
            "/boot/Tevrane/Network/config.new /boot/Tevrane/Network/config && sync");
  expectNothingLost("right after the time-out", status, answer);
  std::this_thread::sleep_for(std::chrono::seconds(7));  // the hung rename runs after 20 s
  // The late rename may leave the new configuration beside the old resolver file. This is allowed,
  // as long as each file is whole and a backup exists.
  expectNothingLost("after the late rename", 0, json());
}

}  // namespace
}  // namespace k31::testing
