// Deleting one item.
#include "drive/file_delete.h"

#include "drive/client.h"

namespace drive {

base::Result<Deletion> DriveClient::DeleteFile(const DeleteFileReq& request) {
  auto reply = send(options_.addresses.apiBase + "/v3/file/delete", json::Encode(request), true,
                    Accept::kDeletion);
  if (!reply) return std::unexpected(std::move(reply.error().error));
  // The status and a well-formed body say the service took the deletion; what the body
  // holds (a background task's ID) is of no use to us, so it is not decoded.
  return Deletion{.goneOnRetry = reply->status == 404};
}

}  // namespace drive
