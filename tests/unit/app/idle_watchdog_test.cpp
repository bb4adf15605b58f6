#include "app/idle_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>

namespace k31::app {
namespace {

using namespace std::chrono_literals;

TEST(ShouldEnd, OnlyWhenMoreThanTheLimitHasPassed) {
  EXPECT_FALSE(shouldEnd(0s));
  EXPECT_FALSE(shouldEnd(179s));
  EXPECT_FALSE(shouldEnd(180s));
  EXPECT_TRUE(shouldEnd(180s + 1ns));
  EXPECT_TRUE(shouldEnd(195s));
}

// A clock that only moves when the test says so; each tick moves it by the tick length.
class FakeTime {
 public:
  MonotonicClock::time_point now() const { return now_; }
  void advance(MonotonicClock::duration by) { now_ += by; }

 private:
  MonotonicClock::time_point now_{};
};

class IdleWatchdogTest : public testing::Test {
 protected:
  FakeTime time;
  ProcessState state{[this] { return time.now(); }};
  int ticks = 0;
  int endedAtTick = 0;

  // Runs the watchdog for at most maxTicks ticks; at each tick act(tick) runs before the watchdog looks.
  template <class Act>
  void watch(int maxTicks, Act act) {
    idleWatchdog(
        state,
        [&] {
          if (ticks == maxTicks) return false;
          ++ticks;
          time.advance(watchdogTick);
          act(ticks);
          return true;
        },
        [&] { endedAtTick = ticks; });
  }
};

TEST_F(IdleWatchdogTest, WithoutCallsEndsAtTheFirstTickPastTheLimit) {
  watch(20, [](int) {});
  EXPECT_EQ(endedAtTick, 13);  // at tick 12 exactly 180 s have passed
}

TEST_F(IdleWatchdogTest, ActivityCountsFromItsOwnTime) {
  watch(40, [&](int tick) {
    if (tick == 6) state.stampActivity();  // at 90 s
  });
  EXPECT_EQ(endedAtTick, 19);  // 285 s is the first tick more than 180 s after 90 s
}

TEST_F(IdleWatchdogTest, KeepsRunningWhileActivityComesInTime) {
  watch(100, [&](int tick) {
    if (tick % 13 == 0) state.stampActivity();  // each time just after a tick at exactly 180 s
  });
  EXPECT_EQ(endedAtTick, 0);
  EXPECT_EQ(ticks, 100);
}

}  // namespace
}  // namespace k31::app
