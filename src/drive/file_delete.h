// Deleting one item by its drive and item IDs.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>

#include "json/json.h"

namespace drive {

struct DeleteFileReq {
  std::string DriveID;
  std::string FileID;
};

inline constexpr auto WireFields(std::type_identity<DeleteFileReq>) {
  return std::tuple{json::F("drive_id", &DeleteFileReq::DriveID),
                    json::F("file_id", &DeleteFileReq::FileID)};
}

struct DeleteFileResp {
  std::string DriveID;
  std::string FileID;
  std::string AsyncTaskID;
};

inline constexpr auto WireFields(std::type_identity<DeleteFileResp>) {
  return std::tuple{json::F("drive_id", &DeleteFileResp::DriveID),
                    json::F("file_id", &DeleteFileResp::FileID),
                    json::F("async_task_id", &DeleteFileResp::AsyncTaskID, json::kOmitEmpty)};
}

}  // namespace drive
