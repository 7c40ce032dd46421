// A small model of one drive account, so the fake service can answer a whole run: token
// rotation, access tokens that lapse, the user record, folder listings with paging, and
// deletions. The account is described by JSON (see sample_account.json); items are kept as
// the raw JSON the service would send, so tests can hand the client any shape of item.
//
// Description members (all optional but "refresh_token"):
//   "refresh_token"        the token that signs in; each exchange replaces it
//   "default_drive_id", "resource_drive_id"
//   "folders"              { folder ID: [ item, ... ] }, items sent verbatim except that
//                          "age_days"/"age_hours" become "created_at"/"updated_at" times
//                          that long before now (and are removed)
//   "omit_refresh_token"   true: the token reply carries no "refresh_token"
//   "expires_in"           seconds an access token lives (default 7200), sent in the token
//                          reply; when positive, a request with a token that old gets 401.
//                          Each exchange also ends the life of the access token before it.
//   "omit_expires_in"      true: the token reply carries no "expires_in" (tokens still lapse)
//   "fail"                 { "<path>" or "<path> <folder or file ID>": [status, "reason"] }
//                          answers that request with that status instead; for the token
//                          exchange "<path> <n>" names the n-th exchange request, from 1
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_drive/fake_drive.h"

namespace fake_drive {

struct AccountReply {
  int status = 200;
  std::string reason = "OK";
  std::string body;
};

class Account {
 public:
  // `nowUnix` anchors "age_days"/"age_hours". Throws nlohmann's errors on a malformed
  // description (test code only).
  Account(const nlohmann::json& description, int64_t nowUnix);

  AccountReply Handle(std::string_view path, std::string_view authorization, std::string_view body);

  std::string RefreshToken() const;
  std::string AccessToken() const;
  // When `accessToken` was handed out, on the steady clock of RecordedRequest::arrival.
  std::optional<std::chrono::steady_clock::time_point> IssuedAt(
      const std::string& accessToken) const;
  // Every access and refresh token this account has known, the first refresh token too.
  std::vector<std::string> Tokens() const;
  // Items left in a folder, as their "file_id"s.
  std::vector<std::string> FileIds(const std::string& folder) const;

 private:
  AccountReply token(const nlohmann::json& request);
  AccountReply user();
  AccountReply list(const nlohmann::json& request);
  AccountReply remove(const nlohmann::json& request);
  bool failure(const std::string& key, AccountReply& reply) const;

  mutable std::mutex mu_;
  std::string refreshToken_;
  std::string accessToken_;
  int generation_ = 0;
  int exchanges_ = 0;  // token exchange requests, refused ones too
  int64_t expiresIn_ = 7200;
  bool omitExpiresIn_ = false;
  std::map<std::string, std::chrono::steady_clock::time_point> issued_;
  std::vector<std::string> tokens_;
  std::string defaultDrive_ = "default-drive";
  std::string resourceDrive_ = "resource-drive";
  bool omitRefreshToken_ = false;
  std::map<std::string, std::vector<nlohmann::json>> folders_;
  std::map<std::string, std::pair<int, std::string>> failures_;
};

// A handler for FakeDrive that answers as `account`, which must outlive it.
Handler ServeAccount(Account& account);

}  // namespace fake_drive
