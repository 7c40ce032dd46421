// A monotonic clock for tests: time moves only when a test advances it or a caller sleeps,
// and sleeping jumps straight to the deadline.
#pragma once

#include <mutex>

#include "base/clock.h"

namespace base {

class FakeClock : public Clock {
 public:
  TimePoint Now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void SleepUntil(TimePoint deadline) override {
    std::lock_guard lock(mu_);
    if (deadline > now_) now_ = deadline;
  }
  void Advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  std::mutex mu_;
  TimePoint now_{std::chrono::hours(1)};
};

}  // namespace base
