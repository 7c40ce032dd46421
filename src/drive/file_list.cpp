// A folder's complete listing, following the service's paging. Pages are handed on as
// they arrive and not kept: a folder of any size costs one page of memory here.
#include "drive/file_list.h"

#include "drive/client.h"

namespace drive {

Status DriveClient::GetFileList(GetFileListReq& request, const PageVisitor& onPage) {
  if (request.Limit == 0) request.Limit = 100;
  const std::string endpoint = options_.addresses.apiBase + "/adrive/v2/file/list";
  int64_t itemsSoFar = 0;
  for (int64_t pages = 1;; ++pages) {
    GetFileListResp page;
    if (auto s = post(endpoint, &request, page, true); !s) return s;
    const auto received = static_cast<int64_t>(page.Items.size());
    itemsSoFar += received;
    onPage(page.Items, pages, itemsSoFar);
    // A short page is the last even when the service still names a next one.
    if (page.NextMarker.empty() || received < request.Limit) return {};
    request.Marker = std::move(page.NextMarker);
  }
}

}  // namespace drive
