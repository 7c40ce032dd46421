// A folder's complete listing, following the service's paging.
#include "drive/file_list.h"

#include <iterator>

#include "drive/client.h"

namespace drive {

std::pair<GetFileListResp, base::Status> AliyunDrive::GetFileList(
    std::stop_token ctx, GetFileListReq& request,
    const std::function<void(int64_t pages, int64_t items)>& onPage) {
  GetFileListResp result;
  if (request.Limit == 0) request.Limit = 100;
  const std::string endpoint = addresses.apiBase + "/adrive/v2/file/list";
  for (int64_t pages = 1;; ++pages) {
    GetFileListResp page;
    if (auto s = doPost(ctx, endpoint, &request, page, true); !s) return {std::move(result), s};
    int64_t received = static_cast<int64_t>(page.Items.size());
    result.Items.insert(result.Items.end(), std::make_move_iterator(page.Items.begin()),
                        std::make_move_iterator(page.Items.end()));
    if (onPage) onPage(pages, static_cast<int64_t>(result.Items.size()));
    // A short page is the last even when the service still names a next one.
    if (page.NextMarker.empty() || received < request.Limit)
      return {std::move(result), base::Status{}};
    request.Marker = std::move(page.NextMarker);
  }
}

}  // namespace drive
