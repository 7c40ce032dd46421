// Deleting one item.
#include "sdk/file_delete.h"

#include "sdk/client.h"

namespace sdk {

util::Status AliyunDrive::DeleteFile(std::stop_token ctx, const TrashFileReq& request) {
  auto reply = send(ctx, addresses.apiBase + "/v3/file/delete", json::Encode(request), true,
                    Accept::kAny2xx);
  if (!reply) return std::unexpected(reply.error());
  // 204 carries no body; 202 names a background task we have no use for.
  if (reply->body.empty()) return {};
  TrashFileResp dropped;
  return json::Decode(reply->body, dropped);
}

}  // namespace sdk
