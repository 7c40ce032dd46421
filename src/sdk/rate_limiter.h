// A token bucket that paces every request of one client. Its state is locked so that it
// could be shared between threads, and the lock is never held while a caller sleeps.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>

#include "util/clock.h"
#include "util/error.h"

namespace sdk {

class RateLimiter {
 public:
  // `ratePerSecond` > 0 and `burst` >= 1; the bucket starts full.
  RateLimiter(double ratePerSecond, int burst, std::shared_ptr<util::Clock> clock);

  // Takes one permit, sleeping until the refill provides it. Fails only when `ctx` is
  // stopped first; the permit is then given back.
  util::Status Wait(std::stop_token ctx);

 private:
  const double rate_;
  const double burst_;
  std::shared_ptr<util::Clock> clock_;
  std::mutex mu_;
  double tokens_;
  util::Clock::TimePoint last_;
};

}  // namespace sdk
