// The -list stage: one complete listing, filtered to folders. The listing is the same
// paced, renewing call a cleaning pass uses; nothing here can delete.
#include "clean/folder_list.h"

namespace clean {

drive::Status ListChildFolders(DriveItems& service, const std::string& folderId,
                               const std::function<void(const drive::File&)>& onFolder) {
  return service.List(
      folderId, [&onFolder](std::vector<std::optional<drive::File>>& items, int64_t, int64_t) {
        for (const auto& item : items) {
          // A null element names nothing, folder or not.
          if (item && item->Type == "folder") onFolder(*item);
        }
      });
}

std::string FolderLine(const drive::File& folder) { return folder.FileId + '\t' + folder.Name; }

}  // namespace clean
