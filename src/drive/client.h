// Room sdk/: the drive client: the client record, doPost, sign-in, the user lookup, the
// folder listing and deletion, the rate limiter, and the wire records. It builds on http/
// and json/ and util/, and knows nothing of options, folder lists or report lines.
//
// The client record of the drive service and the one request channel, doPost, through
// which every operation goes: paced, JSON in and out, any status above 200 an error, the
// access token renewed before it lapses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "http/http.h"
#include "json/json.h"
#include "drive/auth.h"
#include "drive/file_delete.h"
#include "drive/file_list.h"
#include "drive/rate_limiter.h"
#include "drive/token_life.h"
#include "drive/user.h"
#include "base/clock.h"
#include "base/error.h"

namespace drive {

// The refresh token's file in the configuration directory: read at sign-in, replaced
// after every token exchange that hands out a new one.
inline constexpr std::string_view kTokenFile = "mytoken.txt";

// Where the service lives. The defaults are the public service; the configuration
// directory may name others (a test service, a relay).
struct ServiceAddresses {
  std::string apiBase = "https://api.aliyundrive.com";
  std::string userBase = "https://user.aliyundrive.com";
};

// Reads "api_base.txt" and "user_base.txt" from `configPath`. A missing or empty file
// keeps the default and one trailing "/" is dropped; anything but an https:// address is
// an error naming the file, since the bearer token must never travel in clear.
base::Result<ServiceAddresses> LoadServiceAddresses(const std::string& configPath);

// What a client talks through; tests replace the transport and the clock.
struct ClientOptions {
  ServiceAddresses addresses;
  std::shared_ptr<http::Transport> transport;
  std::shared_ptr<base::Clock> clock;
};

struct AliyunDrive {
  std::string accessToken;
  std::string refreshToken;
  std::string configPath;
  std::string RootFolder;
  std::unique_ptr<RateLimiter> limiter;

  ServiceAddresses addresses;
  std::shared_ptr<http::Transport> transport;
  // "Now" for the access token's life; the limiter paces by the same clock.
  std::shared_ptr<base::Clock> clock;

  // Signs in with the stored refresh token, stores the rotated one and chooses the
  // drive, printing a progress line per stage. Any failure that matters stops the run.
  void Init();

  // Exchanges the refresh token for an access token and the rotated refresh token, and
  // notes when the access token lapses. Stores nothing.
  base::Status GetAccessToken(std::stop_token ctx);
  base::Result<GetSelfUserResp> GetUser(std::stop_token ctx);
  // Lists every page; `request` is updated in place (Limit, Marker). On failure the
  // result holds the items of the pages before the failing one. `onPage`, if set, is
  // told the pages and items received so far after each page.
  std::pair<GetFileListResp, base::Status> GetFileList(
      std::stop_token ctx, GetFileListReq& request,
      const std::function<void(int64_t pages, int64_t items)>& onPage = {});
  base::Status DeleteFile(std::stop_token ctx, const TrashFileReq& request);

  // One paced POST of `data` (or the body "null" when `data` is null) to `endpoint`,
  // decoding a 200 reply into `resp`. With `useHeader` the access token goes along as a
  // bearer credential, even while it is still empty; an access token close to its lapse
  // is renewed first, and a failed renewal is this call's failure.
  template <class Req, class Resp>
  base::Status doPost(std::stop_token ctx, const std::string& endpoint, const Req* data, Resp& resp,
                      bool useHeader);
  template <class Resp>
  base::Status doPost(std::stop_token ctx, const std::string& endpoint, std::nullptr_t, Resp& resp,
                      bool useHeader) {
    return decodeReply(
        send(ctx, endpoint, std::string(json::kNullBody), useHeader, Accept::kOnly200), resp);
  }

 private:
  // Whether the last token exchange handed out a refresh token, which is then stored.
  bool tokenRotated_ = false;
  TokenLife tokenLife_;

  // The token exchange followed at once by the storing of the rotated refresh token:
  // sign-in and every renewal. Fails only when the exchange fails; a token that cannot
  // be stored is a warning.
  base::Status exchangeAndStore(std::stop_token ctx);

  // Which reply statuses count as success: every operation takes only 200, except that a
  // deletion is done on any 2xx (202 for a folder's background task, 204 with no body).
  enum class Accept { kOnly200, kAny2xx };

  // Steps shared by every call up to the status check: pacing, headers, sending.
  base::Result<http::Response> send(std::stop_token ctx, const std::string& endpoint,
                                    std::string body, bool useHeader, Accept accept);

  template <class Resp>
  static base::Status decodeReply(base::Result<http::Response> reply, Resp& resp) {
    if (!reply) return std::unexpected(reply.error());
    return json::Decode(reply->body, resp);
  }
};

// A client for the configuration directory `configPath`, on the real network. A bad
// service address file is a fatal stop, before any request is sent.
AliyunDrive NewAliyunDrive(std::string configPath);
AliyunDrive NewAliyunDrive(std::string configPath, ClientOptions options);

template <class Req, class Resp>
base::Status AliyunDrive::doPost(std::stop_token ctx, const std::string& endpoint, const Req* data,
                                 Resp& resp, bool useHeader) {
  std::string body = data ? json::Encode(*data) : std::string(json::kNullBody);
  return decodeReply(send(ctx, endpoint, std::move(body), useHeader, Accept::kOnly200), resp);
}

}  // namespace drive
