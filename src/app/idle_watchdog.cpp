/*
 * Ends the process once no authenticated API call has come for longer than the idle limit. A
 * detached thread checks this at each tick of a fixed grid by reading the shared process state.
 */
#include "app/idle_watchdog.h"

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app/process_end.h"

namespace k31::app {

bool shouldEnd(MonotonicClock::duration sinceLastActivity) { return sinceLastActivity > idleLimit; }

TickWait periodicTicks(MonotonicClock::duration period) {
  // Ticks stay on the grid of the start time, so slow wake-ups do not add up.
  auto next = std::make_shared<MonotonicClock::time_point>(MonotonicClock::now());
  return [next, period] {
    *next += period;
    // After a late wake-up, sleep_until on a time already past returns at once, so the next tick
    // catches up.
    std::this_thread::sleep_until(*next);
    return true;
  };
}

void idleWatchdog(const ProcessState& state, const TickWait& nextTick, const std::function<void()>& endIdle) {
  while (nextTick()) {
    if (shouldEnd(state.sinceLastActivity())) {
      endIdle();
      return;
    }
  }
}

Result<void> startIdleWatchdog(const ProcessState& state) {
  try {
    // The state is captured by reference, so it must outlive the thread; runApplication passes a
    // static.
    std::thread([&state] {
      idleWatchdog(state, periodicTicks(watchdogTick), [] { endProcess(0); });
    }).detach();
  } catch (const std::exception& e) {
    return Error{std::string("Die Leerlaufüberwachung konnte nicht gestartet werden: ") + e.what()};
  }
  return {};
}

}  // namespace k31::app
