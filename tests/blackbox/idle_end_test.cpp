#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_process.h"
#include "http_client.h"

namespace k31::blackbox {
namespace {

using namespace std::chrono_literals;

// Real time: only authenticated API calls count, so a page visit and refused calls every
// 20 s must not keep the process alive past the idle limit.
TEST(IdleEnd, WithoutApiCallsTheProcessEndsBetween180And195SecondsAfterStart) {
  AppProcess app;
  ASSERT_TRUE(app.waitUntilServing());
  std::optional<int> status;
  while (!(status = app.waitExit(20s))) {
    auto elapsed = std::chrono::steady_clock::now() - app.startedAt();
    ASSERT_LT(elapsed, 200s) << "still running";
    exchange(app.port, "GET", "/?t=" + app.token);
    exchange(app.port, "GET", "/api/ping", {{"X-Token", app.token}});
    exchange(app.port, "POST", "/api/ping", {{"X-Token", "wrong"}});
  }
  auto lived = std::chrono::steady_clock::now() - app.startedAt();
  EXPECT_EQ(*status, 0);
  EXPECT_GT(lived, 180s);
  EXPECT_LT(lived, 198s);
  EXPECT_EQ(app.standardError(), "");
}

}  // namespace
}  // namespace k31::blackbox
