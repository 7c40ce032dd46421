// The user lookup.
#include "sdk/user.h"

#include "sdk/client.h"

namespace sdk {

util::Result<GetSelfUserResp> AliyunDrive::GetUser(std::stop_token ctx) {
  GetSelfUserResp user;
  // A failed call returns its error alone, so a partly filled user never reaches the caller.
  if (auto s = doPost(ctx, addresses.userBase + "/v2/user/get", nullptr, user, true); !s) {
    return std::unexpected(s.error());
  }
  return user;
}

}  // namespace sdk
