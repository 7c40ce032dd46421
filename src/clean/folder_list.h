// Finding folder IDs (-list): the child folders of one folder, so that a user can go from
// the top of the drive down to the IDs the configuration names. It lists and prints
// nothing itself and never deletes; app/ prints the lines.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "clean/drive_items.h"
#include "drive/file_list.h"

namespace clean {

// The parent ID that names the top of the drive.
inline constexpr const char* kRootFolder = "root";

// Lists `folderId` completely and calls `onFolder` for each child of type "folder", in the
// order the service sent them, as each page arrives. Fails as the listing fails; the
// folders of the pages before the failing one have been passed on by then.
drive::Status ListChildFolders(DriveItems& service, const std::string& folderId,
                               const std::function<void(const drive::File&)>& onFolder);

// "ID<TAB>NAME", with the name as the service sent it.
std::string FolderLine(const drive::File& folder);

}  // namespace clean
