// The token exchange.
#include "sdk/auth.h"

#include "sdk/client.h"
#include "util/warn.h"

namespace sdk {

util::Status AliyunDrive::GetAccessToken(std::stop_token ctx) {
  AccessTokenReq request;
  request.RefreshToken = refreshToken;
  AccessTokenResp reply;
  if (auto s = doPost(ctx, addresses.apiBase + "/v2/account/token", &request, reply, false); !s) {
    return s;
  }
  accessToken = reply.AccessToken;
  // An empty token in a successful reply would, stored, lock the user out for good; the
  // one we hold may still work, so keep it.
  tokenRotated_ = !reply.RefreshToken.empty();
  if (tokenRotated_) {
    refreshToken = reply.RefreshToken;
  } else {
    util::Warn("the sign-in reply carried no new refresh token; the stored one was kept");
  }
  return {};
}

}  // namespace sdk
