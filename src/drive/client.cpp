// The client and one request's path: the retry loop (send), one try of it (tryOnce: the
// renewal, the pacing, the headers, the wire, the status rule). Every operation comes
// through here once; the operations in auth, user, file_list and file_delete only name
// their address and records.
#include "drive/client.h"

#include <algorithm>
#include <utility>

#include "drive/retry.h"

namespace drive {

std::string ChooseDrive(const GetSelfUserResp& user, bool useDefaultDrive) {
  return useDefaultDrive ? user.DefaultDriveId : user.ResourceDriveId;
}

DriveClient::DriveClient(http::Transport& transport, base::Clock& clock, ClientOptions options)
    : transport_(transport),
      clock_(clock),
      options_(std::move(options)),
      limiter_(1.0, 1, clock_),
      random_(options_.random ? options_.random : SeededUnitRandom()) {}

base::Result<http::Response> DriveClient::send(const std::string& endpoint, const std::string& body,
                                               bool authorized, Accept accept) {
  bool performedBefore = false;
  for (int64_t retry = 1;; ++retry) {
    auto reply = tryOnce(endpoint, body, authorized, accept, performedBefore);
    if (reply) return std::move(*reply);
    Failure& failure = reply.error();
    // A failed renewal was retried inside its own exchange; trying it again here would
    // multiply the tries and the waits.
    if (failure.inRenewal || !IsRetryable(failure.error) || retry > options_.retries) {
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
    if (options_.retrying) {
      options_.retrying(RetryLine(failure.error.text, wait.wait, retry, options_.retries),
                        wait.wait);
    }
    // The limiter still spaces this try from the last one; the two waits overlap.
    clock_.SleepUntil(clock_.Now() + std::chrono::duration_cast<base::Clock::Duration>(wait.wait));
  }
}

std::expected<http::Response, DriveClient::Failure> DriveClient::tryOnce(
    const std::string& endpoint, const std::string& body, bool authorized, Accept accept,
    bool performedBefore) {
  // The renewal is a request of its own and waits its own turn on the limiter.
  if (authorized && tokenLife_.RenewalDue(clock_.Now())) {
    if (auto renewed = exchangeAndStore(); !renewed) {
      return std::unexpected(
          Failure{.error = renewed.error(), .reply = std::nullopt, .inRenewal = true});
    }
  }
  limiter_.Wait();
  std::vector<http::Header> headers{{"Content-Type", "application/json"}};
  if (authorized) headers.push_back({"Authorization", "Bearer " + accessToken_});
  // Every try counts: the audit log tells how many requests the service saw.
  ++requests_;
  auto reply = http::Post(transport_, endpoint, std::move(headers), body);
  if (!reply) return std::unexpected(Failure{.error = reply.error(), .reply = std::nullopt});
  bool ok = accept == Accept::kOnly200 ? reply->status <= 200
                                       : (reply->status >= 200 && reply->status <= 299) ||
                                             (performedBefore && reply->status == 404);
  if (!ok) {
    // The service names a cause that passes (busy, overloaded, failing for now): the same
    // request may succeed later. Any other status will be the same the next time.
    base::Error error{reply->statusText, http::IsPassingStatus(reply->status)
                                             ? base::Error::Passing::kYes
                                             : base::Error::Passing::kNo};
    return std::unexpected(Failure{.error = std::move(error), .reply = std::move(*reply)});
  }
  return std::move(*reply);
}

}  // namespace drive
