// A small model of one drive account, so the fake service can answer a whole run: token
// rotation, the user record, folder listings with paging, and deletions. The account is
// described by JSON (see sample_account.json); items are kept as the raw JSON the service
// would send, so tests can hand the client any shape of item.
//
// Description members (all optional but "refresh_token"):
//   "refresh_token"        the token that signs in; each exchange replaces it
//   "default_drive_id", "resource_drive_id"
//   "folders"              { folder ID: [ item, ... ] }, items sent verbatim except that
//                          "age_days"/"age_hours" become "created_at"/"updated_at" times
//                          that long before now (and are removed)
//   "omit_refresh_token"   true: the token reply carries no "refresh_token"
//   "fail"                 { "<path>" or "<path> <folder or file ID>": [status, "reason"] }
//                          answers that request with that status instead
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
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
  std::string defaultDrive_ = "default-drive";
  std::string resourceDrive_ = "resource-drive";
  bool omitRefreshToken_ = false;
  std::map<std::string, std::vector<nlohmann::json>> folders_;
  std::map<std::string, std::pair<int, std::string>> failures_;
};

// A handler for FakeDrive that answers as `account`, which must outlive it.
Handler ServeAccount(Account& account);

}  // namespace fake_drive
