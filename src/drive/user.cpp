// The user lookup.
#include "drive/user.h"

#include "drive/client.h"

namespace drive {

Result<GetSelfUserResp> DriveClient::GetUser() {
  GetSelfUserResp user;
  // A failed post returns its error alone, so a partly filled record never reaches the caller.
  if (auto s = post(options_.addresses.userBase + "/v2/user/get", nullptr, user, true); !s) {
    return std::unexpected(s.error());
  }
  return user;
}

}  // namespace drive
