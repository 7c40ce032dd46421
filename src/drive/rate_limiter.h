// A token bucket that paces every request of one client. Its state is locked so that it
// could be shared between threads, and the lock is never held while a caller sleeps.
#pragma once

#include <mutex>

#include "base/clock.h"

namespace drive {

class RateLimiter {
 public:
  // `ratePerSecond` > 0 and `burst` >= 1; the bucket starts full. `clock` must outlive it.
  RateLimiter(double ratePerSecond, int burst, base::Clock& clock);

  // Takes one permit, sleeping until the refill provides it.
  void Wait();
  // Sleeps until a permit is there, without taking it: the Wait() that follows, with no
  // other caller between, returns at once.
  void WaitForTurn();

 private:
  // Adds what the time since the last refill earned. Call with `mu_` held.
  void refill(base::Clock::TimePoint now);

  const double rate_;
  const double burst_;
  base::Clock& clock_;
  std::mutex mu_;
  double tokens_;
  base::Clock::TimePoint last_;
};

}  // namespace drive
