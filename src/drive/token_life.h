// When an access token lapses and when the client must renew it. Only the rule lives
// here; the client does the renewing (drive/client.cpp) and the storing (drive/auth.cpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "base/clock.h"

namespace drive {

class TokenLife {
 public:
  // A token that never lapses: before sign-in, and whenever the exchange reply's
  // "expires_in" is missing, zero or negative.
  TokenLife() = default;

  // A token whose exchange request was sent at `sentAt` and whose reply said it lives
  // `expiresIn` seconds; a non-positive `expiresIn` is the token that never lapses.
  // Counted from the sending, a slow reply shortens the life left rather than lengthening
  // it.
  TokenLife(base::Clock::TimePoint sentAt, int64_t expiresIn) {
    if (expiresIn <= 0) return;
    const base::Clock::Duration life = std::min(std::chrono::seconds(expiresIn), kLongestLife);
    lapse_ = sentAt + life;
    margin_ = std::min<base::Clock::Duration>(life / 4, kLongestMargin);
  }

  // The moment the token lapses; none for a token that never lapses.
  std::optional<base::Clock::TimePoint> Lapse() const { return lapse_; }

  // Whether a request about to be made at `now` must renew the token first: less than a
  // quarter of its life or five minutes, whichever is shorter, remains. Never for a
  // token that does not lapse.
  bool RenewalDue(base::Clock::TimePoint now) const { return lapse_ && *lapse_ - now < margin_; }

 private:
  // The margin covers the wait of up to a second for the limiter's permit between the
  // check and the request, and the time the request takes to reach the service.
  static constexpr std::chrono::seconds kLongestMargin{5 * 60};
  // A life longer than any run is as good as one that never ends; the cap keeps the
  // arithmetic inside the clock's range whatever number the service sends.
  static constexpr std::chrono::seconds kLongestLife{3650LL * 24 * 60 * 60};

  std::optional<base::Clock::TimePoint> lapse_;
  base::Clock::Duration margin_{};
};

}  // namespace drive
