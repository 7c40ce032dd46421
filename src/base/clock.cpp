// The real steady clock behind the Clock seam.
#include "base/clock.h"

#include <thread>

namespace base {
namespace {

class SteadyClock : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }

  void SleepUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace base
