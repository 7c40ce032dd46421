// The client and its request channel. Pacing, headers, renewal and the status rule live
// here once; the operations in auth, user, file_list and file_delete only name their
// address and records.
#include "drive/client.h"

#include <utility>

#include "drive/retry.h"

namespace drive {

std::string ChooseDrive(const GetSelfUserResp& user, bool useDefaultDrive) {
  return useDefaultDrive ? user.DefaultDriveId : user.ResourceDriveId;
}

DriveClient::DriveClient(ClientOptions options)
    : options_(std::move(options)),
      limiter_(1.0, 1, options_.clock),
      random_(options_.random ? options_.random : SeededUnitRandom()) {}

std::expected<http::Response, DriveClient::Failure> DriveClient::tryOnce(
    const std::string& endpoint, const std::string& body, bool authorized, Accept accept,
    bool performedBefore) {
  // The renewal is a request of its own and waits its own turn on the limiter.
  if (authorized && tokenLife_.RenewalDue(options_.clock->Now())) {
    if (auto renewed = exchangeAndStore(); !renewed) {
      return std::unexpected(
          Failure{.error = renewed.error(), .reply = std::nullopt, .inRenewal = true});
    }
  }
  limiter_.Wait();
  std::vector<http::Header> headers{{"Content-Type", "application/json"}};
  if (authorized) headers.push_back({"Authorization", "Bearer " + accessToken_});
  // Every try counts: the audit log tells how many requests the service saw.
  ++requests_;
  auto reply = http::Post(*options_.transport, endpoint, std::move(headers), body);
  if (!reply) return std::unexpected(Failure{.error = reply.error(), .reply = std::nullopt});
  bool ok = accept == Accept::kOnly200 ? reply->status <= 200
                                       : (reply->status >= 200 && reply->status <= 299) ||
                                             (performedBefore && reply->status == 404);
  if (!ok) {
    // The service names a cause that passes (busy, overloaded, failing for now): the same
    // request may succeed later. Any other status will be the same the next time.
    base::Error error{reply->statusText, http::IsPassingStatus(reply->status)
                                             ? base::Error::Passing::kYes
                                             : base::Error::Passing::kNo};
    return std::unexpected(Failure{.error = std::move(error), .reply = std::move(*reply)});
  }
  return std::move(*reply);
}

}  // namespace drive
