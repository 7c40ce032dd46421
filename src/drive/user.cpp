// The user lookup.
#include "drive/user.h"

#include "drive/client.h"

namespace drive {

base::Result<GetSelfUserResp> AliyunDrive::GetUser(std::stop_token ctx) {
  GetSelfUserResp user;
  if (auto s = doPost(ctx, addresses.userBase + "/v2/user/get", nullptr, user, true); !s) {
    return std::unexpected(s.error());
  }
  return user;
}

}  // namespace drive
