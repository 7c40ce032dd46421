// Room drive/: the client of the drive service: sign-in and renewal, the user lookup, the
// folder listing and deletion, request pacing, and the wire records. It builds on http/,
// json/, civil_time/ and config/'s service addresses, and knows nothing of options,
// folder lists, the console or report lines: what it has to tell goes to the callbacks
// its owner hands it.
//
// DriveClient is the one way to the service: every call is paced (one request a second),
// goes out as JSON, takes any status above 200 as an error (a deletion any 2xx), renews
// the access token shortly before it lapses (and once when the service refuses it before
// then), and, when asked, tries a call that failed for a passing reason again (the rule in
// drive/retry.h). One request's path, from the retry
// loop to the wire, is in client.cpp; the token exchange it may start is in auth.cpp; the
// public operations are each in the file their record lives in (user, file_list,
// file_delete and recycle_bin over file_ref, batch). Every operation fails with a
// drive::Failure (drive/failure.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "config/config.h"
#include "drive/auth.h"
#include "drive/batch.h"
#include "drive/failure.h"
#include "drive/file_list.h"
#include "drive/file_ref.h"
#include "drive/rate_limiter.h"
#include "drive/recycle_bin.h"
#include "drive/retry.h"
#include "drive/token_life.h"
#include "drive/user.h"
#include "http/http.h"
#include "http/retry_wait.h"
#include "json/json.h"

namespace drive {

// What a client may be given beside its transport and clock; every member has a default.
struct ClientOptions {
  config::ServiceAddresses addresses;
  // Stores a rotated refresh token at once. Unset: nothing is stored (tests).
  std::function<base::Status(std::string_view refreshToken)> storeToken;
  // Where the client's warnings go (a token that could not be stored or was not sent),
  // without "warning: ". Unset: dropped.
  std::function<void(std::string_view text)> warn;
  // How many more times a call that failed for a passing reason is tried; 0: the first
  // failure is final.
  int64_t retries = 0;
  // Told before each wait for a retry: the line to show ("retry: ERROR; trying again in D
  // (K of N)") and the wait. Unset: the client retries silently.
  std::function<void(std::string_view line, std::chrono::nanoseconds wait)> retrying;
  // Draws the backoff's jitter. Unset: an engine seeded from the system's random device.
  http::UnitRandom random;
  // Told with each retry too, for a record of it: which request (drive/retry.h), why, the
  // wait, and which retry of how many. Unset: nothing.
  struct Retry {
    Request request;
    std::string_view error;
    std::chrono::nanoseconds wait;
    int64_t attempt = 0;
    int64_t of = 0;
  };
  std::function<void(const Retry& retry)> retried;
  // Asked before each request goes out, once its pacing wait is over: true sends nothing
  // and fails the call (a run that is stopping starts no request). Unset: never.
  std::function<bool()> stopping;
};

// A deletion, a move to the recycle bin or a restore that the service took.
struct ItemDone {
  // Answered 404 on a later try of the call: an earlier try, whose reply was lost or
  // spoilt, most likely carried it out, and the item is no longer where the verb looks
  // for it, which is what was asked.
  bool goneOnRetry = false;
  // The service finishes the work in the background, as this task (empty: done at once).
  std::string asyncTaskId = {};
};

// The user's drive that a run cleans: the default drive when the configuration chose it,
// else the resource drive.
std::string ChooseDrive(const GetSelfUserResp& user, bool useDefaultDrive);

class DriveClient {
 public:
  // Every request goes out on `transport`; `clock` is "now" for the access token's life and
  // the pacing. Both must outlive the client.
  DriveClient(http::Transport& transport, base::Clock& clock, ClientOptions options);
  DriveClient(const DriveClient&) = delete;
  DriveClient& operator=(const DriveClient&) = delete;

  // Exchanges `refreshToken` for an access token and stores the rotated refresh token
  // before anything else is asked of the service. Fails only when the exchange fails; a
  // token that cannot be stored, or a reply without one, is a warning.
  //
  // Every later call renews the access token first when it is close to its lapse. When
  // the service refuses a renewal, the stored refresh token is dead: that call and every
  // later one fail at once, with a failure marked `stopsRun`, and send nothing.
  Status SignIn(std::string refreshToken);
  Result<GetSelfUserResp> GetUser();

  // The drive that listings name. Set it after GetUser.
  void UseDrive(std::string driveId) { driveId_ = std::move(driveId); }
  const std::string& DriveId() const { return driveId_; }

  // Lists every page of `request.ParentFileId`; `request` is updated in place (Limit,
  // Marker). On failure the pages before the failing one have been visited.
  Status GetFileList(GetFileListReq& request, const PageVisitor& onPage);
  // Done on any 2xx whose body is empty or JSON (202 names a background task, 204 carries
  // no body), and on a 404 to a later try. A 2xx with any other body (a portal's page)
  // did not come from the service: its outcome is unknown, and it is tried again when
  // retries are left.
  Result<ItemDone> DeleteFile(const FileRef& request);
  // A move to the recycle bin and a restore from it, answered as a deletion is.
  Result<ItemDone> TrashFile(const FileRef& request);
  Result<ItemDone> RestoreFile(const FileRef& request);
  // One request carrying every member (at most kMaxBatch), each as `removal`. The answers
  // are those the reply gives, in its order; a member it does not mention has no answer.
  // The whole request fails as any call does, after its retries.
  std::expected<std::vector<BatchAnswer>, BatchFailure> Batch(
      Removal removal, const std::vector<BatchMember>& members);

  // Renews the access token when it is close to its lapse, then waits until the pacing
  // lets the next request go, so that a caller can tell of a call just before it is sent
  // (a deletion's report line) rather than before its waits. A failed renewal is the next
  // call's failure, which then sends nothing.
  void AwaitTurn();

  // Whether the request on the wire now is one whose reply must be read even when the run
  // is stopping: a deletion (whether the item went) or a token exchange (its reply carries
  // the rotated refresh token; the stored one is already retired). False between requests.
  bool AwaitingVitalReply() const { return vitalInFlight_; }

  // HTTP requests sent so far, renewals included: what a run cost the service. A request
  // given up before it went out is not counted.
  int64_t RequestCount() const { return requests_; }

 private:
  // Which replies count as success: every operation takes only a 200, except a deletion
  // (see DeleteFile).
  // What a reply must be to count as done: 200 alone, or a deletion's rules (any 2xx with
  // an empty or JSON body, and a 404 to a later try). A batch takes 200 alone, but its reply
  // carries its members' outcomes, so a stop gives it the time a deletion gets.
  enum class Accept { kOnly200, kDeletion, kBatch };
  // A try's failure, with the reply when one came (its Retry-After and Date decide the
  // wait). As a whole call's failure, it is its last try's, without what only the retry
  // loop reads.
  struct TryFailure : Failure {
    std::optional<http::Response> reply = std::nullopt;
    // The renewal before the try failed; its exchange has had retries of its own.
    bool inRenewal = false;
    // An earlier try of the call may have been carried out, its reply lost or spoilt.
    bool unknownBefore = false;
  };

  // One paced POST of `data` (or the body "null" when `data` is null) to `endpoint`,
  // decoding a 200 reply into `resp`. With `authorized` the access token goes along as a
  // bearer credential, even while it is still empty; an access token close to its lapse
  // is renewed first, and a failed renewal is this call's failure.
  template <class Req, class Resp>
  Status post(const std::string& endpoint, const Req* data, Resp& resp, bool authorized) {
    std::string body = data ? json::Encode(*data) : std::string(json::kNullBody);
    return decodeReply(send(endpoint, body, authorized, Accept::kOnly200), resp);
  }
  template <class Resp>
  Status post(const std::string& endpoint, std::nullptr_t, Resp& resp, bool authorized) {
    return decodeReply(send(endpoint, std::string(json::kNullBody), authorized, Accept::kOnly200),
                       resp);
  }

  // The token exchange alone: the new tokens are held, nothing is stored.
  std::expected<void, TryFailure> exchange();
  // The exchange followed at once by the storing of the rotated refresh token: sign-in and
  // every renewal.
  std::expected<void, TryFailure> exchangeAndStore();
  // The exchange and store before a call whose access token is close to its lapse, or
  // that the service refused for its access token (401). A refusal ends the run's use of
  // the service (`stopped_`).
  std::expected<void, TryFailure> renew();
  // The renewal before a try of an authorised call, when one is due (or failed already in
  // AwaitTurn).
  std::expected<void, TryFailure> renewIfDue();
  // Steps shared by every call up to the status check, tried again while the failure is
  // passing and retries are left: renewal, pacing, headers, sending, the status rule. A
  // failed renewal ends the call at once, as its own exchange has had its retries. An
  // authorised call answered 401 renews the access token and is sent once more, outside
  // the count of retries. `retried`, when given, is set once a try after the first goes out.
  std::expected<http::Response, TryFailure> send(const std::string& endpoint,
                                                 const std::string& body, bool authorized,
                                                 Accept accept, bool* retried = nullptr);
  // One item to `removal`'s address.
  Result<ItemDone> removeOne(Removal removal, const FileRef& request);
  // One try of `send`; `laterTry`: not the call's first.
  std::expected<http::Response, TryFailure> tryOnce(const std::string& endpoint,
                                                    const std::string& body, bool authorized,
                                                    Accept accept, bool laterTry);
  // The status rule and, for a deletion, the body rule, applied to a reply that came.
  std::optional<TryFailure> refusal(const http::Response& reply, Accept accept,
                                    bool laterTry) const;
  bool stopping() const { return options_.stopping && options_.stopping(); }
  void warn(std::string_view text) const {
    if (options_.warn) options_.warn(text);
  }

  template <class Resp>
  static Status decodeReply(std::expected<http::Response, TryFailure> reply, Resp& resp) {
    if (!reply) return std::unexpected(Failure(std::move(reply.error())));
    if (auto decoded = json::Decode(reply->body, resp); !decoded) {
      return std::unexpected(Failure{.error = std::move(decoded.error())});
    }
    return {};
  }

  http::Transport& transport_;
  base::Clock& clock_;
  ClientOptions options_;
  RateLimiter limiter_;
  http::UnitRandom random_;
  std::string accessToken_;
  std::string refreshToken_;
  std::string driveId_;
  TokenLife tokenLife_;
  // When the last request went out: an exchange's access token lives from then.
  base::Clock::TimePoint lastSent_{};
  // Set once a renewal is refused: every call fails with it, sending nothing.
  std::optional<Failure> stopped_;
  // A renewal that AwaitTurn tried and that failed: the next call's failure.
  std::optional<TryFailure> failedRenewal_;
  bool vitalInFlight_ = false;
  // Whether the last exchange handed out a refresh token, which is then stored.
  bool tokenRotated_ = false;
  int64_t requests_ = 0;
};

}  // namespace drive
