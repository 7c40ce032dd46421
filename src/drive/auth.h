// The token exchange: a stored refresh token in, an access token and a rotated refresh
// token out. The records mirror the service's reply so that a member of the wrong type
// is noticed even where the tool never reads it.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "civil_time/time.h"
#include "json/json.h"

namespace drive {

// The body of the exchange request. DriveClient::exchange() fills in only RefreshToken and leaves
// the grant type at its default.
struct AccessTokenReq {
  std::string GrantType = "refresh_token";
  std::string RefreshToken;
};

// Pairs each member with its name on the wire. The argument carries only the type, so the fields
// can be listed without a record at hand.
inline constexpr auto WireFields(std::type_identity<AccessTokenReq>) {
  return std::tuple{json::F("grant_type", &AccessTokenReq::GrantType),
                    json::F("refresh_token", &AccessTokenReq::RefreshToken)};
}

// The object nested under "user_data" in the reply.
struct AccessTokenUserData {
  std::string DingDingRobotURL;
  std::string EncourageDesc;
  bool FeedBackSwitch = false;
  std::string FollowingDesc;
};

inline constexpr auto WireFields(std::type_identity<AccessTokenUserData>) {
  using R = AccessTokenUserData;
  return std::tuple{json::F("ding_ding_robot_url", &R::DingDingRobotURL),
                    json::F("encourage_desc", &R::EncourageDesc),
                    json::F("feed_back_switch", &R::FeedBackSwitch),
                    json::F("following_desc", &R::FollowingDesc)};
}

// Of these members exchange() uses AccessToken, RefreshToken and ExpiresIn. When the reply cannot
// be decoded into this record, it returns before replacing the tokens it holds.
struct AccessTokenResp {
  std::string DefaultSboxDriveId;
  std::string Role;
  std::string DeviceId;
  std::string UserName;
  bool NeedLink = false;
  // Not what renewal goes by: exchange() works out the token's life from ExpiresIn and the moment
  // the request was sent.
  std::optional<civil_time::Time> ExpireTime;
  bool PinSetup = false;
  bool NeedRpVerify = false;
  std::string Avatar;
  AccessTokenUserData UserData;
  std::string TokenType;
  // Sent as the Bearer credential of every authorized request until the next exchange replaces it.
  std::string AccessToken;
  std::string DefaultDriveId;
  // Empty means nothing was rotated: exchange() keeps the token it holds and warns, and
  // exchangeAndStore() then skips storing.
  std::string RefreshToken;
  bool IsFirstLogin = false;
  std::string UserId;
  std::string NickName;
  // Elements are kept as json::Any, so this record sets no shape for them.
  std::vector<json::Any> ExistLink;
  std::string State;
  // Counted from when the request was sent, not from when the reply arrived, so a slow reply
  // shortens the life left.
  int64_t ExpiresIn = 0;
  std::string Status;
};

// A member added to the record needs its entry here too, since this list is what ties it to a wire
// name.
inline constexpr auto WireFields(std::type_identity<AccessTokenResp>) {
  using R = AccessTokenResp;
  return std::tuple{json::F("default_sbox_drive_id", &R::DefaultSboxDriveId),
                    json::F("role", &R::Role),
                    json::F("device_id", &R::DeviceId),
                    json::F("user_name", &R::UserName),
                    json::F("need_link", &R::NeedLink),
                    json::F("expire_time", &R::ExpireTime),
                    json::F("pin_setup", &R::PinSetup),
                    json::F("need_rp_verify", &R::NeedRpVerify),
                    json::F("avatar", &R::Avatar),
                    json::F("user_data", &R::UserData),
                    json::F("token_type", &R::TokenType),
                    json::F("access_token", &R::AccessToken),
                    json::F("default_drive_id", &R::DefaultDriveId),
                    json::F("refresh_token", &R::RefreshToken),
                    json::F("is_first_login", &R::IsFirstLogin),
                    json::F("user_id", &R::UserId),
                    json::F("nick_name", &R::NickName),
                    json::F("exist_link", &R::ExistLink),
                    json::F("state", &R::State),
                    json::F("expires_in", &R::ExpiresIn),
                    json::F("status", &R::Status)};
}

}  // namespace drive
