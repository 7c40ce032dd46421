/*
 * Waits on the real clock and checks only a lower bound, since a sleep may overrun its 20 ms.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(SystemClockTest, SleepsUntilTheDeadline) {
  auto clock = SystemClock();
  auto start = clock->Now();
  clock->SleepUntil(start + 20ms);
  EXPECT_GE(clock->Now() - start, 20ms);
  clock->SleepUntil(start);  // already passed
}

}  // namespace
}  // namespace base
