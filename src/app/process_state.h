#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace k31::app {

using MonotonicClock = std::chrono::steady_clock;

// The state every request handler and the idle watchdog share for the whole run.
class ProcessState {
 public:
  using ClockReading = std::function<MonotonicClock::time_point()>;

  // Sets lastActivity to now, so the idle limit counts from process start. Tests pass a clock
  // of their own.
  explicit ProcessState(ClockReading now = &MonotonicClock::now);

  // Marks an authenticated API call.
  void stampActivity();
  MonotonicClock::duration sinceLastActivity() const;

  // Written once before the socket opens and any other task exists; only read afterwards.
  std::string token;

 private:
  ClockReading now_;
  mutable std::mutex activityLock_;
  MonotonicClock::time_point lastActivity_;
};

}  // namespace k31::app
