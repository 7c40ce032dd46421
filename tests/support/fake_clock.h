// A monotonic clock for tests: time moves only when a test advances it or a caller sleeps,
// and sleeping jumps straight to the deadline.
#pragma once

#include <mutex>

#include "base/clock.h"

namespace drive {

class FakeClock : public base::Clock {
 public:
  TimePoint Now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  bool SleepUntil(TimePoint deadline, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    std::lock_guard lock(mu_);
    if (deadline > now_) now_ = deadline;
    return true;
  }
  void Advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  std::mutex mu_;
  TimePoint now_{std::chrono::hours(1)};
};

}  // namespace drive
