// The token exchange, at sign-in and at every renewal.
#include "drive/auth.h"

#include "drive/client.h"
#include "config/file.h"
#include "console/warn.h"

namespace drive {

base::Status AliyunDrive::GetAccessToken(std::stop_token ctx) {
  AccessTokenReq request;
  request.RefreshToken = refreshToken;
  AccessTokenResp reply;
  if (auto s = doPost(ctx, addresses.apiBase + "/v2/account/token", &request, reply, false); !s) {
    return s;
  }
  accessToken = reply.AccessToken;
  tokenLife_ = TokenLife(clock->Now(), reply.ExpiresIn);
  // An empty token in a successful reply would, stored, lock the user out for good; the
  // one we hold may still work, so keep it.
  tokenRotated_ = !reply.RefreshToken.empty();
  if (tokenRotated_) {
    refreshToken = reply.RefreshToken;
  } else {
    console::Warn("the sign-in reply carried no new refresh token; the stored one was kept");
  }
  return {};
}

base::Status AliyunDrive::exchangeAndStore(std::stop_token ctx) {
  if (auto s = GetAccessToken(ctx); !s) return s;
  // The service has just invalidated the old token, so the new one is stored before
  // anything else is asked of it. Failing to store it does not stop this run, whose
  // access token is good, but the user must know before the next run fails.
  if (tokenRotated_) {
    if (auto written = config::StoreFile(config::JoinPath(configPath, kTokenFile), refreshToken);
        !written) {
      console::Warn("the new refresh token could not be stored: " + written.error().text +
                 "; sign in again before the next run");
    }
  }
  return {};
}

}  // namespace drive
