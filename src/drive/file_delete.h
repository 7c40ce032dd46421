// Deleting one item by its drive and item IDs.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>

#include "json/json.h"

namespace drive {

struct TrashFileReq {
  std::string DriveID;
  std::string FileID;
};

inline constexpr auto WireFields(std::type_identity<TrashFileReq>) {
  return std::tuple{json::F("drive_id", &TrashFileReq::DriveID),
                    json::F("file_id", &TrashFileReq::FileID)};
}

struct TrashFileResp {
  std::string DriveID;
  std::string FileID;
  std::string AsyncTaskID;
};

inline constexpr auto WireFields(std::type_identity<TrashFileResp>) {
  return std::tuple{json::F("drive_id", &TrashFileResp::DriveID),
                    json::F("file_id", &TrashFileResp::FileID),
                    json::F("async_task_id", &TrashFileResp::AsyncTaskID, json::kOmitEmpty)};
}

}  // namespace drive
