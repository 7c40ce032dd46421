// Deleting one item.
#include "drive/file_delete.h"

#include "drive/client.h"

namespace drive {

base::Status DriveClient::DeleteFile(const DeleteFileReq& request) {
  auto reply = send(options_.addresses.apiBase + "/v3/file/delete", json::Encode(request), true,
                    Accept::kAny2xx);
  if (!reply) return std::unexpected(reply.error());
  // The status alone says whether the service took the deletion: 204 carries no body and
  // 202 names a background task we have no use for, so a reply we cannot read does not
  // make a done deletion a failed one.
  DeleteFileResp dropped;
  (void)json::Decode(reply->body, dropped);
  return {};
}

}  // namespace drive
