// The retry loop around the client's one request path, and its helpers. It lives here
// rather than in client.cpp so that one try (renewal, pacing, sending, the status rule)
// reads on its own there.
#include "drive/retry.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

#include "base/duration.h"
#include "drive/client.h"

namespace drive {

bool IsRetried(const base::Error& error) { return error.passing != base::Error::Passing::kNo; }

std::string RetryLine(std::string_view error, std::chrono::nanoseconds wait, int64_t retry,
                      int64_t retries) {
  return "retry: " + std::string(error) + "; trying again in " + base::FormatDurationToTenth(wait) +
         " (" + std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

std::string_view RequestName(std::string_view endpoint) {
  if (endpoint.ends_with("/v2/account/token")) return "sign_in";
  if (endpoint.ends_with("/v2/user/get")) return "user";
  if (endpoint.ends_with("/file/list")) return "list";
  return "delete";
}

http::UnitRandom SeededUnitRandom() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

base::Result<http::Response> DriveClient::send(const std::string& endpoint, const std::string& body,
                                               bool authorized, Accept accept) {
  bool performedBefore = false;
  for (int64_t retry = 1;; ++retry) {
    auto reply = tryOnce(endpoint, body, authorized, accept, performedBefore);
    if (reply) return std::move(*reply);
    Failure& failure = reply.error();
    // A failed renewal was retried inside its own exchange; trying it again here would
    // multiply the tries and the waits.
    if (failure.inRenewal || !IsRetried(failure.error) || retry > options_.retries) {
      return std::unexpected(std::move(failure.error));
    }
    if (failure.error.passing == base::Error::Passing::kUnknownOutcome) performedBefore = true;
    // The backoff stops growing after a few doublings, so a larger count changes nothing
    // and must not overflow the rule's int.
    const int step = static_cast<int>(std::min<int64_t>(retry, 64));
    const http::RetryWait wait = http::WaitBeforeRetry(
        step, failure.reply ? &*failure.reply : nullptr, std::chrono::system_clock::now(), random_);
    // The service asked for a pause longer than a run should sit idle: its answer stands.
    if (wait.giveUp) return std::unexpected(std::move(failure.error));
    if (options_.retried) {
      options_.retried(
          {RequestName(endpoint), failure.error.text, wait.wait, retry, options_.retries});
    }
    if (options_.retrying) {
      options_.retrying(RetryLine(failure.error.text, wait.wait, retry, options_.retries),
                        wait.wait);
    }
    // The limiter still spaces this try from the last one; the two waits overlap.
    options_.clock->SleepUntil(options_.clock->Now() +
                               std::chrono::duration_cast<base::Clock::Duration>(wait.wait));
  }
}

}  // namespace drive
