// Listing the direct children of one folder, page by page, and the record of one item.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "civil_time/time.h"
#include "json/json.h"

namespace drive {

struct GetFileListReq {
  std::string DriveId;
  std::string ParentFileId;
  std::string Marker;
  int64_t Limit = 0;  // 0 asks for pages of 100
};

inline constexpr auto WireFields(std::type_identity<GetFileListReq>) {
  using R = GetFileListReq;
  return std::tuple{json::F("drive_id", &R::DriveId), json::F("parent_file_id", &R::ParentFileId),
                    json::F("marker", &R::Marker), json::F("limit", &R::Limit)};
}

struct File {
  std::string DriveId;
  std::string DomainId;
  std::string FileId;
  std::string Name;
  std::string Type;
  // Empty when the service sent no time: such an item is never taken for an old one.
  std::optional<civil_time::Time> CreatedAt;
  std::optional<civil_time::Time> UpdatedAt;
  bool Hidden = false;
  bool Starred = false;
  std::string Status;
  std::string UserMeta;
  std::string ParentFileId;
  std::string EncryptMode;
  std::string ContentType;
  std::string FileExtension;
  std::string MimeType;
  std::string MimeExtension;
  int64_t Size = 0;
  std::string Crc64Hash;
  std::string ContentHash;
  std::string ContentHashName;
  std::string DownloadURL;
  std::string URL;
  std::string Thumbnail;
  std::string Category;
  int64_t PunishFlag = 0;
};

inline constexpr auto WireFields(std::type_identity<File>) {
  using R = File;
  using json::kOmitEmpty;
  return std::tuple{json::F("drive_id", &R::DriveId),
                    json::F("domain_id", &R::DomainId),
                    json::F("file_id", &R::FileId),
                    json::F("name", &R::Name),
                    json::F("type", &R::Type),
                    json::F("created_at", &R::CreatedAt),
                    json::F("updated_at", &R::UpdatedAt),
                    json::F("hidden", &R::Hidden),
                    json::F("starred", &R::Starred),
                    json::F("status", &R::Status),
                    json::F("user_meta", &R::UserMeta, kOmitEmpty),
                    json::F("parent_file_id", &R::ParentFileId),
                    json::F("encrypt_mode", &R::EncryptMode),
                    json::F("content_type", &R::ContentType, kOmitEmpty),
                    json::F("file_extension", &R::FileExtension, kOmitEmpty),
                    json::F("mime_type", &R::MimeType, kOmitEmpty),
                    json::F("mime_extension", &R::MimeExtension, kOmitEmpty),
                    json::F("size", &R::Size, kOmitEmpty),
                    json::F("crc64_hash", &R::Crc64Hash, kOmitEmpty),
                    json::F("content_hash", &R::ContentHash, kOmitEmpty),
                    json::F("content_hash_name", &R::ContentHashName, kOmitEmpty),
                    json::F("download_url", &R::DownloadURL, kOmitEmpty),
                    json::F("url", &R::URL, kOmitEmpty),
                    json::F("thumbnail", &R::Thumbnail, kOmitEmpty),
                    json::F("category", &R::Category, kOmitEmpty),
                    json::F("punish_flag", &R::PunishFlag, kOmitEmpty)};
}

struct GetFileListResp {
  std::vector<std::optional<File>> Items;  // an empty entry stands for a null element
  std::string NextMarker;
};

inline constexpr auto WireFields(std::type_identity<GetFileListResp>) {
  return std::tuple{json::F("items", &GetFileListResp::Items),
                    json::F("next_marker", &GetFileListResp::NextMarker)};
}

// Called with each page of a listing as it arrives, with the pages and items received so
// far. The page's items are the visitor's to keep or drop: the lister keeps none of them.
using PageVisitor =
    std::function<void(std::vector<std::optional<File>>& items, int64_t pages, int64_t itemsSoFar)>;

}  // namespace drive
