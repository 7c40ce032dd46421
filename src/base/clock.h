// The monotonic clock as a seam: the real one sleeps, tests use a fake that only
// advances, so pacing can be checked without waiting.
#pragma once

#include <chrono>
#include <memory>

namespace base {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Returns once `deadline` is reached (at once when it has passed).
  virtual void SleepUntil(TimePoint deadline) = 0;
};

// The process-wide steady clock.
std::shared_ptr<Clock> SystemClock();

}  // namespace base
