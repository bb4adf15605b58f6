#include "app/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace k31::app {

void endProcess(int status) { std::_Exit(status); }

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  endProcess(1);
}

void startQuitTimer() {
  try {
    std::thread([] {
      std::this_thread::sleep_for(quitDelay);
      endProcess(0);
    }).detach();
  } catch (...) {
    // Without a timer thread the wish to quit still counts more than the answer.
    endProcess(0);
  }
}

}  // namespace k31::app
