// Permits are reserved under the lock and slept for outside it: a caller that has to wait
// owes the bucket (its credit goes negative), so the next caller queues behind it.
#include "drive/rate_limiter.h"

#include <algorithm>
#include <chrono>

namespace drive {

RateLimiter::RateLimiter(double ratePerSecond, int burst, base::Clock& clock)
    : rate_(ratePerSecond), burst_(burst), clock_(clock), tokens_(burst), last_(clock_.Now()) {}

void RateLimiter::refill(base::Clock::TimePoint now) {
  if (now > last_) {
    std::chrono::duration<double> elapsed = now - last_;
    tokens_ = std::min(burst_, tokens_ + elapsed.count() * rate_);
    last_ = now;
  }
}

void RateLimiter::WaitForTurn() {
  base::Clock::TimePoint ready;
  {
    std::lock_guard lock(mu_);
    ready = clock_.Now();
    refill(ready);
    if (tokens_ < 1) {
      ready += std::chrono::ceil<base::Clock::Duration>(
          std::chrono::duration<double>((1 - tokens_) / rate_));
    }
  }
  if (ready > clock_.Now()) clock_.SleepUntil(ready);
}

void RateLimiter::Wait() {
  base::Clock::TimePoint grant;
  {
    std::lock_guard lock(mu_);
    auto now = clock_.Now();
    refill(now);
    tokens_ -= 1;
    grant = now;
    if (tokens_ < 0) {
      // Rounded up: a wait cut short by a nanosecond would let two requests start less
      // than a second apart.
      grant +=
          std::chrono::ceil<base::Clock::Duration>(std::chrono::duration<double>(-tokens_ / rate_));
    }
  }
  if (grant > clock_.Now()) clock_.SleepUntil(grant);
}

}  // namespace drive
