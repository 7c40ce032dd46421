// The monotonic clock as a seam: the real one sleeps, tests use a fake that only
// advances, so pacing can be checked without waiting.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

namespace base {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Returns early, with false, when `stop` is requested; true once `deadline` is reached.
  virtual bool SleepUntil(TimePoint deadline, std::stop_token stop) = 0;
};

// The process-wide steady clock.
std::shared_ptr<Clock> SystemClock();

}  // namespace base
