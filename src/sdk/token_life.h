// When an access token lapses and when the client must renew it. Only the rule lives
// here; the client does the renewing (sdk/client.cpp) and the storing (sdk/auth.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "util/clock.h"

namespace sdk {

class TokenLife {
 public:
  // A token that never lapses: before sign-in, and whenever the exchange reply's
  // "expires_in" is missing, zero or negative.
  TokenLife() = default;
  // A token whose exchange reply was read at `readAt` and said it lives `expiresIn`
  // seconds; a non-positive `expiresIn` is the token that never lapses.
  TokenLife(util::Clock::TimePoint readAt, int64_t expiresIn);

  // The moment the token lapses; none for a token that never lapses.
  std::optional<util::Clock::TimePoint> Lapse() const { return lapse_; }

  // Whether a request about to be made at `now` must renew the token first: less than a
  // quarter of its life or five minutes, whichever is shorter, remains. Never for a
  // token that does not lapse.
  bool RenewalDue(util::Clock::TimePoint now) const;

 private:
  std::optional<util::Clock::TimePoint> lapse_;
  util::Clock::Duration margin_{};
};

}  // namespace sdk
