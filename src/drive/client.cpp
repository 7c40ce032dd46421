// The client and its request channel. Pacing, headers, renewal and the status rule live
// here once; the operations in auth, user, file_list and file_delete only name their
// address and records.
#include "drive/client.h"

#include <utility>

namespace drive {

std::string ChooseDrive(const GetSelfUserResp& user, bool useDefaultDrive) {
  return useDefaultDrive ? user.DefaultDriveID : user.ResourceDriveId;
}

DriveClient::DriveClient(ClientOptions options)
    : options_(std::move(options)), limiter_(1.0, 1, options_.clock) {}

base::Result<http::Response> DriveClient::send(const std::string& endpoint, std::string body,
                                               bool authorized, Accept accept) {
  // The renewal is a request of its own and waits its own turn on the limiter.
  if (authorized && tokenLife_.RenewalDue(options_.clock->Now())) {
    if (auto renewed = exchangeAndStore(); !renewed) return std::unexpected(renewed.error());
  }
  limiter_.Wait();
  std::vector<http::Header> headers{{"Content-Type", "application/json"}};
  if (authorized) headers.push_back({"Authorization", "Bearer " + accessToken_});
  ++requests_;
  auto reply = http::Post(*options_.transport, endpoint, std::move(headers), std::move(body));
  if (!reply) return reply;
  bool ok = accept == Accept::kOnly200 ? reply->status <= 200
                                       : reply->status >= 200 && reply->status <= 299;
  if (!ok) return base::Fail(reply->statusText);
  return reply;
}

}  // namespace drive
