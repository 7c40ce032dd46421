// The one body the service takes for every verb on a single item (a deletion for good, a
// move to the recycle bin, a restore from it), and the reply each gives: the item by its
// drive and item IDs.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>

#include "json/json.h"

namespace drive {

struct FileRef {
  std::string DriveId;
  std::string FileId;
};

inline constexpr auto WireFields(std::type_identity<FileRef>) {
  return std::tuple{json::F("drive_id", &FileRef::DriveId), json::F("file_id", &FileRef::FileId)};
}

// The item the verb named, with the background task that finishes the work, if any.
struct FileRefResp {
  std::string DriveId;
  std::string FileId;
  std::string AsyncTaskId;
};

inline constexpr auto WireFields(std::type_identity<FileRefResp>) {
  return std::tuple{json::F("drive_id", &FileRefResp::DriveId),
                    json::F("file_id", &FileRefResp::FileId),
                    json::F("async_task_id", &FileRefResp::AsyncTaskId, json::kOmitEmpty)};
}

}  // namespace drive
