#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(SystemClockTest, SleepsUntilTheDeadline) {
  auto clock = SystemClock();
  auto start = clock->Now();
  EXPECT_TRUE(clock->SleepUntil(start + 20ms, std::stop_token()));
  EXPECT_GE(clock->Now() - start, 20ms);
  EXPECT_TRUE(clock->SleepUntil(start, std::stop_token()));  // already passed
}

TEST(SystemClockTest, StopRequestWakesASleeper) {
  auto clock = SystemClock();
  std::stop_source stop;
  auto start = clock->Now();
  std::jthread waker([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_FALSE(clock->SleepUntil(start + 60s, stop.get_token()));
  EXPECT_LT(clock->Now() - start, 10s);
}

}  // namespace
}  // namespace base
