// Moving an item to the recycle bin and back, one item a request; the addresses of all
// three removals.
#include "drive/recycle_bin.h"

#include "drive/client.h"

namespace drive {

std::string_view SinglePath(Removal removal) {
  switch (removal) {
    case Removal::kTrash:
      return "/v2/recyclebin/trash";
    case Removal::kRestore:
      return "/v2/recyclebin/restore";
    case Removal::kDelete:
      break;
  }
  return "/v3/file/delete";
}

std::string_view BatchUrl(Removal removal) {
  switch (removal) {
    case Removal::kTrash:
      return "/recyclebin/trash";
    case Removal::kRestore:
      return "/recyclebin/restore";
    case Removal::kDelete:
      break;
  }
  return "/file/delete";
}

Result<ItemDone> DriveClient::TrashFile(const FileRef& request) {
  return removeOne(Removal::kTrash, request);
}

Result<ItemDone> DriveClient::RestoreFile(const FileRef& request) {
  return removeOne(Removal::kRestore, request);
}

}  // namespace drive
