// The handlers are process-wide, so each case runs in a child of its own (a death test).
#include "base/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

// Exits 0 when a minute's wait ended early on SIGTERM from another thread and the signal
// was recorded; then a second signal ends the process.
void stopDuringAWaitThenSignalAgain() {
  CatchStopSignals();
  if (StopSignal() != 0 || StopTime()) ::_exit(10);
  auto clock = StoppableClock([] { return StopTime(); });
  std::thread sender([] {
    std::this_thread::sleep_for(100ms);
    ::kill(::getpid(), SIGTERM);
  });
  const auto start = clock->Now();
  clock->SleepUntil(start + 60s);
  sender.join();
  if (StopSignal() != SIGTERM || !StopTime()) ::_exit(11);
  if (clock->Now() - start > 30s) ::_exit(12);
  // Once stopping, a wait up to a later abandon point still runs to its deadline.
  auto graceful = StoppableClock([] { return *StopTime() + 1h; });
  const auto before = graceful->Now();
  graceful->SleepUntil(before + 20ms);
  if (graceful->Now() - before < 20ms) ::_exit(13);
  ::raise(SIGINT);
  ::_exit(0);
}

TEST(StopSignalDeathTest, FirstSignalEndsWaitsAndASecondEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(stopDuringAWaitThenSignalAgain(), ::testing::KilledBySignal(SIGINT), "");
}

TEST(StopSignalTest, NamesTheSignals) {
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(SignalName(SIGUSR1), "signal 10");
}

}  // namespace
}  // namespace base
