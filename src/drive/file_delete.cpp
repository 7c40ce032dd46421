// Deleting one item, and the path every single-item removal shares.
#include "drive/file_delete.h"

#include "drive/client.h"

namespace drive {

base::Result<Deletion> DriveClient::DeleteFile(const DeleteFileReq& request) {
  return removeOne(Removal::kDelete, request);
}

base::Result<Deletion> DriveClient::removeOne(Removal removal, const DeleteFileReq& request) {
  auto reply = send(options_.addresses.apiBase + std::string(SinglePath(removal)),
                    json::Encode(request), true, Accept::kDeletion);
  if (!reply) return std::unexpected(std::move(reply.error().error));
  Deletion done{.goneOnRetry = reply->status == 404};
  // The status and a well-formed body say the service took the request; the body's task
  // ID is only kept for the record, so a body that names none (or not as text) is no
  // failure.
  if (!done.goneOnRetry && reply->body.find_first_not_of(" \t\r\n") != std::string::npos) {
    DeleteFileResp answer;
    if (json::Decode(reply->body, answer)) done.asyncTaskId = std::move(answer.AsyncTaskId);
  }
  return done;
}

}  // namespace drive
