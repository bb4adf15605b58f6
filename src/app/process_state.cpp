/*
 * Keeps the time of the last activity behind a mutex and reads it from an injectable clock.
 */
#include "app/process_state.h"

#include <utility>

namespace k31::app {

// now_ is declared before lastActivity_, so it is set first and can already be called here.
ProcessState::ProcessState(ClockReading now) : now_(std::move(now)), lastActivity_(now_()) {}

void ProcessState::stampActivity() {
  std::lock_guard lock(activityLock_);
  lastActivity_ = now_();
}

MonotonicClock::duration ProcessState::sinceLastActivity() const {
  std::lock_guard lock(activityLock_);
  return now_() - lastActivity_;
}

}  // namespace k31::app
