// Room drive/: the client of the drive service: sign-in and renewal, the user lookup, the
// folder listing and deletion, request pacing, and the wire records. It builds on http/,
// json/, civil_time/ and config/'s service addresses, and knows nothing of options,
// folder lists, the console or report lines: what it has to tell goes to the callbacks
// its owner hands it.
//
// DriveClient is the one way to the service: every call is paced (one request a second),
// goes out as JSON, takes any status above 200 as an error (a deletion any 2xx), renews
// the access token shortly before it lapses, and, when asked, tries a call that failed for
// a passing reason again (drive/retry.h, whose source holds the loop).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "config/config.h"
#include "drive/auth.h"
#include "drive/file_delete.h"
#include "drive/file_list.h"
#include "drive/rate_limiter.h"
#include "drive/token_life.h"
#include "drive/user.h"
#include "http/http.h"
#include "http/retry_wait.h"
#include "json/json.h"

namespace drive {

struct ClientOptions {
  config::ServiceAddresses addresses;
  std::shared_ptr<http::Transport> transport;
  // "Now" for the access token's life; the pacing goes by the same clock.
  std::shared_ptr<base::Clock> clock;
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
  // Told with each retry too, for a record of it: which request ("sign_in", "user", "list"
  // or "delete"), why, the wait, and which retry of how many. Unset: nothing.
  struct Retry {
    std::string_view request;
    std::string_view error;
    std::chrono::nanoseconds wait;
    int64_t attempt = 0;
    int64_t of = 0;
  };
  std::function<void(const Retry& retry)> retried;
};

// The user's drive that a run cleans: the default drive when the configuration chose it,
// else the resource drive.
std::string ChooseDrive(const GetSelfUserResp& user, bool useDefaultDrive);

class DriveClient {
 public:
  explicit DriveClient(ClientOptions options);
  DriveClient(const DriveClient&) = delete;
  DriveClient& operator=(const DriveClient&) = delete;

  // Exchanges `refreshToken` for an access token and stores the rotated refresh token
  // before anything else is asked of the service. Fails only when the exchange fails; a
  // token that cannot be stored, or a reply without one, is a warning.
  base::Status SignIn(std::string refreshToken);
  base::Result<GetSelfUserResp> GetUser();

  // The drive that listings name. Set it after GetUser.
  void UseDrive(std::string driveId) { driveId_ = std::move(driveId); }
  const std::string& DriveId() const { return driveId_; }

  // Called with each page as it arrives, with the pages and items received so far. The
  // page's items are the visitor's to keep or drop: the client keeps none of them.
  using PageVisitor = std::function<void(std::vector<std::optional<File>>& items, int64_t pages,
                                         int64_t itemsSoFar)>;
  // Lists every page of `request.ParentFileId`; `request` is updated in place (Limit,
  // Marker). On failure the pages before the failing one have been visited.
  base::Status GetFileList(GetFileListReq& request, const PageVisitor& onPage);
  // Done on any 2xx: 202 names a background task and 204 carries no body.
  base::Status DeleteFile(const DeleteFileReq& request);

  // One paced POST of `data` (or the body "null" when `data` is null) to `endpoint`,
  // decoding a 200 reply into `resp`. With `authorized` the access token goes along as a
  // bearer credential, even while it is still empty; an access token close to its lapse
  // is renewed first, and a failed renewal is this call's failure.
  template <class Req, class Resp>
  base::Status Post(const std::string& endpoint, const Req* data, Resp& resp, bool authorized) {
    std::string body = data ? json::Encode(*data) : std::string(json::kNullBody);
    return decodeReply(send(endpoint, body, authorized, Accept::kOnly200), resp);
  }
  template <class Resp>
  base::Status Post(const std::string& endpoint, std::nullptr_t, Resp& resp, bool authorized) {
    return decodeReply(send(endpoint, std::string(json::kNullBody), authorized, Accept::kOnly200),
                       resp);
  }

  // HTTP requests sent so far, renewals included: what a run cost the service.
  int64_t RequestCount() const { return requests_; }

  const std::string& AccessToken() const { return accessToken_; }
  const std::string& RefreshToken() const { return refreshToken_; }

 private:
  // Which reply statuses count as success: every operation takes only 200, except that a
  // deletion is done on any 2xx, and on a 404 once an earlier try of it may have been
  // performed (the item is gone, which is what was asked).
  enum class Accept { kOnly200, kAny2xx };
  // One try's failure, with the reply when one came (its Retry-After and Date decide the
  // wait).
  struct Failure {
    base::Error error;
    std::optional<http::Response> reply;
    // The renewal before the try failed; its exchange has had retries of its own.
    bool inRenewal = false;
  };

  // The token exchange alone: the new tokens are held, nothing is stored.
  base::Status exchange();
  // The exchange followed at once by the storing of the rotated refresh token: sign-in and
  // every renewal.
  base::Status exchangeAndStore();
  // Steps shared by every call up to the status check, tried again while the failure is
  // passing and retries are left: renewal, pacing, headers, sending, the status rule. A
  // failed renewal ends the call at once, as its own exchange has had its retries.
  base::Result<http::Response> send(const std::string& endpoint, const std::string& body,
                                    bool authorized, Accept accept);
  // One try of `send`. `performedBefore`: an earlier try of this call may have been done.
  std::expected<http::Response, Failure> tryOnce(const std::string& endpoint,
                                                 const std::string& body, bool authorized,
                                                 Accept accept, bool performedBefore);
  void warn(std::string_view text) const {
    if (options_.warn) options_.warn(text);
  }

  template <class Resp>
  static base::Status decodeReply(base::Result<http::Response> reply, Resp& resp) {
    if (!reply) return std::unexpected(reply.error());
    return json::Decode(reply->body, resp);
  }

  ClientOptions options_;
  RateLimiter limiter_;
  http::UnitRandom random_;
  std::string accessToken_;
  std::string refreshToken_;
  std::string driveId_;
  TokenLife tokenLife_;
  // Whether the last exchange handed out a refresh token, which is then stored.
  bool tokenRotated_ = false;
  int64_t requests_ = 0;
};

}  // namespace drive
