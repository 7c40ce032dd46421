// The token exchange, at sign-in and at every renewal.
#include "drive/auth.h"

#include "drive/client.h"

namespace drive {

base::Status DriveClient::SignIn(std::string refreshToken) {
  refreshToken_ = std::move(refreshToken);
  return exchangeAndStore();
}

base::Status DriveClient::exchange() {
  AccessTokenReq request;
  request.RefreshToken = refreshToken_;
  AccessTokenResp reply;
  if (auto s = post(options_.addresses.apiBase + "/v2/account/token", &request, reply, false); !s) {
    return s;
  }
  accessToken_ = reply.AccessToken;
  tokenLife_ = TokenLife(clock_.Now(), reply.ExpiresIn);
  // An empty token in a successful reply would, stored, lock the user out for good; the
  // one we hold may still work, so keep it.
  tokenRotated_ = !reply.RefreshToken.empty();
  if (tokenRotated_) {
    refreshToken_ = reply.RefreshToken;
  } else {
    warn("the sign-in reply carried no new refresh token; the stored one was kept");
  }
  return {};
}

base::Status DriveClient::exchangeAndStore() {
  if (auto s = exchange(); !s) return s;
  // The service has just invalidated the old token, so the new one is stored before
  // anything else is asked of it. Failing to store it does not stop this run, whose
  // access token is good, but the user must know before the next run fails.
  if (tokenRotated_ && options_.storeToken) {
    if (auto written = options_.storeToken(refreshToken_); !written) {
      warn("the new refresh token could not be stored: " + written.error().text +
           "; sign in again before the next run");
    }
  }
  return {};
}

}  // namespace drive
