// The renewal margin. It covers the wait of up to a second for the limiter's permit
// between the check and the request, and the delay between the service starting to count
// (when it writes the reply) and us starting (when we have read it).
#include "sdk/token_life.h"

#include <algorithm>
#include <chrono>

namespace sdk {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kLongestMargin = 5min;
// A life longer than any run is as good as one that never ends; the cap keeps the
// arithmetic inside the clock's range whatever number the service sends.
constexpr std::chrono::seconds kLongestLife = std::chrono::days(3650);

}  // namespace

TokenLife::TokenLife(util::Clock::TimePoint readAt, int64_t expiresIn) {
  if (expiresIn <= 0) return;
  const util::Clock::Duration life = std::min(std::chrono::seconds(expiresIn), kLongestLife);
  lapse_ = readAt + life;
  margin_ = std::min<util::Clock::Duration>(life / 4, kLongestMargin);
}

bool TokenLife::RenewalDue(util::Clock::TimePoint now) const {
  return lapse_ && *lapse_ - now < margin_;
}

}  // namespace sdk
