// The client and one request's path: the retry loop (send), one try of it (tryOnce: the
// renewal, the pacing, the headers, the wire, the status rule). Every operation comes
// through here once; the operations in auth, user, file_list and file_delete only name
// their address and records.
#include "drive/client.h"

#include <algorithm>
#include <utility>

#include "drive/retry.h"
#include "drive/service_error.h"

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

namespace {

// Statuses a gateway sends for a request that may have reached the service and been
// carried out, its reply lost behind it. 408, 429 and 503 say the work was not done.
bool saysNothingOfTheOutcome(int status) { return status == 500 || status == 502 || status == 504; }

bool blank(std::string_view body) { return body.find_first_not_of(" \t\r\n") == body.npos; }

}  // namespace

void DriveClient::AwaitTurn() {
  limiter_.WaitForTurn();
  // Due only after the wait, the renewal would otherwise fall between the caller's word
  // and the call.
  if (!stopped_ && !failedRenewal_ && tokenLife_.RenewalDue(clock_.Now())) {
    if (auto renewed = renew(); !renewed) failedRenewal_ = std::move(renewed.error());
    limiter_.WaitForTurn();
  }
}

std::expected<http::Response, DriveClient::TryFailure> DriveClient::send(
    const std::string& endpoint, const std::string& body, bool authorized, Accept accept,
    bool* retried) {
  bool unknownBefore = false;
  bool renewedForRefusal = false;
  bool laterTry = false;
  for (int64_t retry = 1;; laterTry = true) {
    if (retried != nullptr && laterTry) *retried = true;
    auto reply = tryOnce(endpoint, body, authorized, accept, laterTry);
    if (reply) return std::move(*reply);
    TryFailure& failure = reply.error();
    // The service stopped taking the access token before its time (a session ended
    // elsewhere, a revocation): a new one may well be taken. A call answered 401 was not
    // carried out, so sending it again cannot do its work twice; a second 401 right after
    // the renewal is the call's answer.
    if (authorized && !renewedForRefusal && !failure.inRenewal && failure.reply &&
        failure.reply->status == 401 && !stopping()) {
      renewedForRefusal = true;
      if (options_.retried) {
        options_.retried({RequestTo(endpoint), failure.error.text, {}, 1, 1});
      }
      auto renewed = renew();
      // Once the run is stopping the call is not sent again, and its answer stands: it
      // was not carried out. A refused renewal says more.
      if (stopping() && (renewed || !renewed.error().stopsRun)) {
        failure.unknownBefore = unknownBefore;
        return std::unexpected(std::move(failure));
      }
      if (!renewed) {
        renewed.error().unknownBefore = unknownBefore;
        return std::unexpected(std::move(renewed.error()));
      }
      continue;
    }
    // A failed renewal was retried inside its own exchange; trying it again here would
    // multiply the tries and the waits.
    if (failure.inRenewal || !IsRetryable(failure.error) || retry > options_.retries ||
        stopping()) {
      failure.unknownBefore = unknownBefore;
      return std::unexpected(std::move(failure));
    }
    if (failure.error.passing == base::Error::Passing::kUnknownOutcome ||
        (failure.reply && saysNothingOfTheOutcome(failure.reply->status))) {
      unknownBefore = true;
    }
    // The backoff stops growing after a few doublings, so a larger count changes nothing
    // and must not overflow the rule's int.
    const int step = static_cast<int>(std::min<int64_t>(retry, 64));
    const http::RetryWait wait = http::WaitBeforeRetry(
        step, failure.reply ? &*failure.reply : nullptr, std::chrono::system_clock::now(), random_);
    // The service asked for a pause longer than a run should sit idle: its answer stands.
    if (wait.giveUp) {
      failure.unknownBefore = unknownBefore;
      return std::unexpected(std::move(failure));
    }
    if (options_.retried) {
      options_.retried(
          {RequestTo(endpoint), failure.error.text, wait.wait, retry, options_.retries});
    }
    if (options_.retrying) {
      options_.retrying(RetryLine(failure.error.text, wait.wait, retry, options_.retries),
                        wait.wait);
    }
    ++retry;
    // The limiter still spaces this try from the last one; the two waits overlap.
    clock_.SleepUntil(clock_.Now() + std::chrono::duration_cast<base::Clock::Duration>(wait.wait));
  }
}

std::expected<void, DriveClient::TryFailure> DriveClient::renewIfDue() {
  if (failedRenewal_) {
    TryFailure failure = std::move(*failedRenewal_);
    failedRenewal_.reset();
    return std::unexpected(std::move(failure));
  }
  if (tokenLife_.RenewalDue(clock_.Now())) return renew();
  return {};
}

std::expected<http::Response, DriveClient::TryFailure> DriveClient::tryOnce(
    const std::string& endpoint, const std::string& body, bool authorized, Accept accept,
    bool laterTry) {
  if (stopped_) return std::unexpected(TryFailure{*stopped_, std::nullopt, true});
  // The renewal is a request of its own and waits its own turn on the limiter.
  if (authorized) {
    if (auto renewed = renewIfDue(); !renewed) return std::unexpected(std::move(renewed.error()));
  }
  limiter_.Wait();
  // The wait ends early when the run is stopping; then nothing more goes out.
  if (stopping()) {
    return std::unexpected(TryFailure{{.error = {.text = "not sent: the run is stopping"}}});
  }
  std::vector<http::Header> headers{{"Content-Type", "application/json"}};
  if (authorized) headers.push_back({"Authorization", "Bearer " + accessToken_});
  // Every try counts: the audit log tells how many requests the service saw.
  ++requests_;
  lastSent_ = clock_.Now();
  // A deletion's (or a batch's) reply says whether the items went, a token exchange's (the
  // one call sent without the access token) carries the only refresh token that still
  // works: both are worth waiting for when the run is stopping.
  vitalInFlight_ = accept != Accept::kOnly200 || !authorized;
  auto reply = http::Post(transport_, endpoint, std::move(headers), body);
  vitalInFlight_ = false;
  if (!reply) return std::unexpected(TryFailure{{.error = reply.error()}});
  if (auto refused = refusal(*reply, accept, laterTry)) return std::unexpected(std::move(*refused));
  return std::move(*reply);
}

std::optional<DriveClient::TryFailure> DriveClient::refusal(const http::Response& reply,
                                                            Accept accept, bool laterTry) const {
  if (accept == Accept::kDeletion) {
    // The item is gone, which is what was asked. Whatever an earlier try was answered (a
    // gateway's 5xx, a time limit, a cut), it may have been carried out behind the answer.
    if (reply.status == 404 && laterTry) return std::nullopt;
    if (reply.status >= 200 && reply.status <= 299) {
      // The service answers a deletion with JSON or nothing; any other page (a captive
      // portal's, a proxy's) never passed the request on, or hid what became of it.
      if (blank(reply.body)) return std::nullopt;
      auto json = json::CheckSyntax(reply.body);
      if (json) return std::nullopt;
      return TryFailure{{.error = {json.error().text, base::Error::Passing::kUnknownOutcome}}};
    }
  } else if (reply.status <= 200) {
    return std::nullopt;
  }
  // The service names a cause that passes (busy, overloaded, failing for now): the same
  // request may succeed later. Any other status will be the same the next time.
  base::Error error{.text = reply.statusText,
                    .passing = http::IsPassingStatus(reply.status) ? base::Error::Passing::kYes
                                                                   : base::Error::Passing::kNo};
  if (std::string said = ServiceReason(reply.body, {accessToken_, refreshToken_}); !said.empty()) {
    error.details.push_back({kServiceDetail, std::move(said)});
  }
  return TryFailure{{.error = std::move(error), .answered = true}, reply};
}

}  // namespace drive
