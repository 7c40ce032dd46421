// How long to wait before sending a request again after a passing failure: the wait the
// service asks for in Retry-After (or in x-retry-after, its own header), or else an exponential
// backoff with jitter, so that many runs failing together do not come back together. It only
// computes the wait; it does not sleep, count retries, or decide whether a failure is passing
// (http.h and the transport's errors do).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "http/http.h"

namespace http {

// The longest wait a Retry-After may ask for; a longer one means the service will not
// serve us soon, and waiting for it would hold the run for longer than it is worth.
inline constexpr std::chrono::minutes kLongestRetryAfter{5};

// The longest backoff between two tries when the service names no wait.
inline constexpr std::chrono::seconds kLongestBackoff{60};

struct RetryWait {
  // The reply's Retry-After (or x-retry-after) asks for more than kLongestRetryAfter: the call is
  // not tried again and ends at once with that reply.
  bool giveUp = false;
  std::chrono::nanoseconds wait{};

  bool operator==(const RetryWait&) const = default;
};

// A number in [0, 1) each time it is called. The run draws from a seeded engine; tests
// pass fixed numbers.
using UnitRandom = std::function<double()>;

// The wait before retry number `retry` (from 1). `reply` is the reply that failed, or
// null when none came. Its Retry-After, delta-seconds or an HTTP date, wins; a date is
// read against the reply's Date when that can be read, else against `now`, and one in
// the past means no wait. Without a readable Retry-After, a readable x-retry-after
// (milliseconds, the drive service's throttling header) is taken, with the same limit.
// Without either the wait is drawn between half
// of and all of min(kLongestBackoff, 2^(retry-1) s).
RetryWait WaitBeforeRetry(int retry, const Response* reply,
                          std::chrono::system_clock::time_point now, const UnitRandom& random);

// An HTTP date in any of the three forms RFC 9110 has recipients accept: IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete RFC 850 form ("Sunday, 06-Nov-94
// 08:49:37 GMT", its two-digit year placed no more than 50 years after `now`) and
// asctime's ("Sun Nov  6 08:49:37 1994"). Empty when `text` is none of them.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(
    std::string_view text, std::chrono::system_clock::time_point now);

}  // namespace http
