// The real steady clock behind the Clock seam.
#include "base/clock.h"

#include <condition_variable>
#include <mutex>

namespace base {
namespace {

class SteadyClock : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }

  bool SleepUntil(TimePoint deadline, std::stop_token stop) override {
    // Nothing ever notifies the variable; it only gives the stop request a way to wake us.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace base
