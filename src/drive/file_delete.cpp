// Deleting one item, and the path every single-item removal shares.
#include "drive/client.h"

namespace drive {

Result<ItemDone> DriveClient::DeleteFile(const FileRef& request) {
  return removeOne(Removal::kDelete, request);
}

Result<ItemDone> DriveClient::removeOne(Removal removal, const FileRef& request) {
  auto reply = send(options_.addresses.apiBase + std::string(SinglePath(removal)),
                    json::Encode(request), true, Accept::kDeletion);
  if (!reply) return std::unexpected(Failure(std::move(reply.error())));
  ItemDone done{.goneOnRetry = reply->status == 404};
  // The status and a well-formed body say the service took the request; the body's task
  // ID is only kept for the record, so a body that names none (or not as text) is no
  // failure.
  if (!done.goneOnRetry && reply->body.find_first_not_of(" \t\r\n") != std::string::npos) {
    FileRefResp answer;
    if (json::Decode(reply->body, answer)) done.asyncTaskId = std::move(answer.AsyncTaskId);
  }
  return done;
}

}  // namespace drive
