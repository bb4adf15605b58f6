#pragma once

#include <chrono>
#include <functional>

#include "app/process_state.h"
#include "util/result.h"

namespace k31::app {

inline constexpr std::chrono::seconds watchdogTick{15};
inline constexpr std::chrono::seconds idleLimit{180};

// True once more than idleLimit has passed; exactly the limit still keeps the process.
bool shouldEnd(MonotonicClock::duration sinceLastActivity);

// Blocks until the next tick. Returns false to stop watching (only tests do).
using TickWait = std::function<bool()>;

// Ticks every period, the first one a period after the call; sleeps in between.
TickWait periodicTicks(MonotonicClock::duration period);

// At every tick, calls endIdle once the process has been idle too long, then stops.
void idleWatchdog(const ProcessState& state, const TickWait& nextTick, const std::function<void()>& endIdle);

// The real watchdog on a thread of its own; it ends the process with status 0.
Result<void> startIdleWatchdog(const ProcessState& state);

}  // namespace k31::app
