// The signed-in user's record, from which the drive to clean is chosen. Its times are
// integers on the wire, unlike an item's.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "json/json.h"

namespace drive {

// A reply may leave fields out: one holding only "user_id" still decodes. A missing field keeps
// the default given here, so a reader cannot tell it from one sent as empty, zero or false.
struct GetSelfUserResp {
  std::string DomainId;
  std::string UserId;
  std::string Avatar;
  // The initializer matters: a plain integer or bool in a default-constructed record would
  // otherwise hold an indeterminate value when the reply omits it.
  int64_t CreatedAt = 0;
  int64_t UpdatedAt = 0;
  std::string Email;
  std::string NickName;
  std::string DisplayName;
  std::string Phone;
  std::string Role;
  std::string Status;
  std::string Creator;
  std::string UserName;
  std::string Description;
  // Empty when the reply names no such drive, as with the other drive ids below.
  std::string DefaultDriveId;
  bool DenyChangePasswordBySelf = false;
  bool NeedChangePasswordNextLogin = false;
  json::Any Permission;
  std::string ResourceDriveId;
  std::string BackupDriveId;
  json::Any UserData;
  json::Any DefaultLocation;
  int64_t LastLoginTime = 0;
  std::string PhoneRegion;
  std::string VipIdentity;
};

// The tag carries only the type, so no record is needed to ask for its fields. Its template
// argument lets an unqualified call find this overload in the record's own namespace, so the two
// belong together.
inline constexpr auto WireFields(std::type_identity<GetSelfUserResp>) {
  using R = GetSelfUserResp;
  // Names are bound to members by pointer, not by position. Swapping two members of the same type
  // still compiles and silently mixes up their values, and a new member needs its own row to be
  // read.
  return std::tuple{json::F("domain_id", &R::DomainId),
                    json::F("user_id", &R::UserId),
                    json::F("avatar", &R::Avatar),
                    json::F("created_at", &R::CreatedAt),
                    json::F("updated_at", &R::UpdatedAt),
                    json::F("email", &R::Email),
                    json::F("nick_name", &R::NickName),
                    json::F("display_name", &R::DisplayName),
                    json::F("phone", &R::Phone),
                    json::F("role", &R::Role),
                    json::F("status", &R::Status),
                    json::F("creator", &R::Creator),
                    json::F("user_name", &R::UserName),
                    json::F("description", &R::Description),
                    json::F("default_drive_id", &R::DefaultDriveId),
                    json::F("deny_change_password_by_self", &R::DenyChangePasswordBySelf),
                    json::F("need_change_password_next_login", &R::NeedChangePasswordNextLogin),
                    json::F("permission", &R::Permission),
                    json::F("resource_drive_id", &R::ResourceDriveId),
                    json::F("backup_drive_id", &R::BackupDriveId),
                    json::F("user_data", &R::UserData),
                    json::F("default_location", &R::DefaultLocation),
                    json::F("last_login_time", &R::LastLoginTime),
                    json::F("phone_region", &R::PhoneRegion),
                    json::F("vip_identity", &R::VipIdentity)};
}

}  // namespace drive
