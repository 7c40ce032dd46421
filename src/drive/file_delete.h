// Deleting one item by its drive and item IDs.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>

#include "json/json.h"

namespace drive {

// Ties a request and a reply struct to their JSON keys; each WireFields overload is picked by its
// type_identity tag, so the table is found from the type alone, without an object.
struct DeleteFileReq {
  std::string DriveId;
  std::string FileId;
};

inline constexpr auto WireFields(std::type_identity<DeleteFileReq>) {
  return std::tuple{json::F("drive_id", &DeleteFileReq::DriveId),
                    json::F("file_id", &DeleteFileReq::FileId)};
}

struct DeleteFileResp {
  std::string DriveId;
  std::string FileId;
  std::string AsyncTaskId;
};

inline constexpr auto WireFields(std::type_identity<DeleteFileResp>) {
  // A key must match the service's spelling exactly, whatever the member is called.
  return std::tuple{json::F("drive_id", &DeleteFileResp::DriveId),
                    json::F("file_id", &DeleteFileResp::FileId),
                    json::F("async_task_id", &DeleteFileResp::AsyncTaskId, json::kOmitEmpty)};
}

}  // namespace drive
