// A small model of one drive account, so the fake service can answer a whole run: token
// rotation, access tokens that lapse, the user record, folder listings with paging,
// deletions, a recycle bin (items moved there leave their folder's listing until restored,
// at the end of it) and the batch address, whose members are answered one by one. The account is
// described by JSON (see sample_account.json); items are kept as the raw JSON the service would
// send, so tests can hand the client any shape of item.
//
// Description members (all optional but "refresh_token"):
//   "refresh_token"        the token that signs in; each exchange replaces it, and only
//                          the newest is honoured
//   "default_drive_id", "resource_drive_id"
//   "folders"              { folder ID: [ item, ... ] }, items sent verbatim except that
//                          "age_days"/"age_hours" become "created_at"/"updated_at" times
//                          that long before now (and are removed)
//   "omit_refresh_token"   true: the token reply carries no "refresh_token"
//   "expires_in"           seconds an access token lives (default 7200), sent in the token
//                          reply; when positive, a request with a token that old gets 401.
//                          Each exchange also ends the life of the access token before it.
//   "omit_expires_in"      true: the token reply carries no "expires_in" (tokens still lapse)
//   "page_size"            when positive, each listing page holds this many items whatever
//                          the request's "limit" (benchmarks: fewer paced requests)
//   "fail"                 { "<path>" or "<path> <folder or file ID>": [status, "reason"] }
//                          (for "/v3/batch <file ID>", that member of every batch is
//                          answered so inside a reply of 200)
//                          answers that request with that status instead; for the token
//                          exchange "<path> <n>" names the n-th exchange request, from 1
//                          (requests a fault below kept from the service not counted)
//   "batch_omit"           { file ID: n }: the batch reply leaves that member out the first
//                          n times it comes, without acting on it
//   "faults"               [ rule, ... ]: the failures of a real network and service, tried
//                          before "fail"; the first rule that fires for a request wins
//   "random_faults"        { ... }: a seeded share of requests fails in a passing way
//
// A rule:
//   "match"                "<path>", "<path> <ID>" (ID as for "fail"; for the token path
//                          the n-th exchange request that arrived, faulted ones included),
//                          or "*" for every request
//   "nth", "times"         fire on `times` matching requests from the `nth` on (both count
//                          from 1, over every request the rule matches, whoever answered
//                          it); "nth" alone: that one request; "times" alone: the first
//                          that many; neither: every match
//   "kind"                 "status": answer "status" (default 503) without acting, or
//                            with "act": true after acting (a gateway's 5xx in place of
//                            the service's reply)
//                          "stall": read the request, then send nothing until "stall_ms"
//                            passes (default 0: no limit), the client leaves or the server
//                            stops, and close; with "act": true the service acts first
//                          "trickle": act, and send the reply "trickle_bytes" (default 16)
//                            at a time, "trickle_gap_ms" (default 50) apart, or spread
//                            over "trickle_ms" in all when that is given
//                          "html": answer 200 with an HTML page (a captive portal) without
//                            acting, or with "act": true after acting
//                          "late": act, then answer whole once "delay_ms" has passed (a
//                            client can be paused while its reply is on the way)
//                          "cut_before": close the connection without acting or answering
//                          "cut_after": act (a deletion happens, a token rotates), then
//                            close the connection without answering
//   "status", "reason", "body"   of a "status" fault; by default a JSON error body
//   "retry_after"          Retry-After sent verbatim ("2", or an HTTP date); a number is
//                          sent as seconds
//   "retry_after_in"       Retry-After as the HTTP date this many seconds after the
//                          service's clock
//   "x_retry_after"        the service's own x-retry-after, in milliseconds (a "status")
//   "delay_ms"             a "late", "status" or "html" reply waits this long (default 0)
//   "date"                 a Date header, verbatim, or "now" for the service's clock
//   "clock_skew"           seconds the service's clock runs ahead of the machine's (may be
//                          negative); when set, a Date header is always sent
// e.g. [{"match": "/adrive/v2/file/list f1", "times": 2, "kind": "status", "status": 503,
//        "retry_after": "2"},
//       {"match": "/v3/file/delete f-9", "kind": "cut_after"},
//       {"match": "/v2/account/token", "nth": 2, "kind": "stall", "stall_ms": 30000}]
//
// "random_faults": each request fails with probability "rate" (default 0.1), drawn from
// "seed" (default 0), what the request is (path, ID, a listing's marker) and how many
// such requests came before; so a seed gives the same faults run after run. The kind is
// drawn from "kinds": strings "<status>" (e.g. "503"), "stall", "trickle", "cut_before",
// "cut_after", "html", or rule-like objects, which may name the requests they are drawn
// for with "match"; default ["503", "429", "cut_before", "cut_after", "stall"]. The fault members
// above, given here, shape every kind; "retry_after" defaults to "1". "exchange_safe" (default
// true): a token exchange never draws a kind that acts and hides what it did, since no client can
// recover a rotation whose reply it lost; false draws those too, to show that a run ends cleanly.
// A request a rule faults still takes its draw, so rules do not reshuffle the others.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_drive/fake_drive.h"
#include "fake_drive/fault_script.h"

namespace fake_drive {

class Account {
 public:
  // `nowUnix` anchors "age_days"/"age_hours". Throws nlohmann's errors on a malformed
  // description (test code only).
  Account(const nlohmann::json& description, int64_t nowUnix);

  // The reply to a request, faults of the script included.
  Reply Handle(std::string_view path, std::string_view authorization, std::string_view body);

  std::string RefreshToken() const;
  std::string AccessToken() const;
  // When `accessToken` was handed out, on the steady clock of RecordedRequest::arrival.
  std::optional<std::chrono::steady_clock::time_point> IssuedAt(
      const std::string& accessToken) const;
  // Every access and refresh token this account has known, the first refresh token too.
  std::vector<std::string> Tokens() const;
  // Items left in a folder, as their "file_id"s.
  std::vector<std::string> FileIds(const std::string& folder) const;
  // How many times the item `fileId` was really deleted (a deletion whose reply a fault
  // then spoilt counts; a refused one does not).
  int DeleteCount(const std::string& fileId) const;
  // Every item deleted at least once, with its count.
  std::map<std::string, int> DeleteCounts() const;
  // Items in the recycle bin, as their "file_id"s, in the order they went there.
  std::vector<std::string> InBin() const;
  // How many times the item `fileId` was really moved to the bin, and restored from it.
  int TrashCount(const std::string& fileId) const;
  int RestoreCount(const std::string& fileId) const;
  // The faults given so far, one line each: "<path>[ <ID>] <kind>[ <status>]".
  std::vector<std::string> FaultLog() const;
  // Changes a folder's items between runs, as the drive's other users would; the items are
  // the raw JSON the service sends (no "age_days").
  void EditFolder(const std::string& folder,
                  const std::function<void(std::vector<nlohmann::json>& items)>& edit);

 private:
  Reply serve(std::string_view path, std::string_view authorization, const nlohmann::json& request);
  Reply token(const nlohmann::json& request);
  Reply user();
  Reply list(const nlohmann::json& request);
  Reply remove(const nlohmann::json& request);
  Reply trash(const nlohmann::json& request);
  Reply restore(const nlohmann::json& request);
  Reply batch(const nlohmann::json& request);
  // One removal of an item: "/v3/file/delete", "/v2/recyclebin/trash" or
  // "/v2/recyclebin/restore".
  Reply removal(const std::string& path, const nlohmann::json& request);
  bool failure(const std::string& key, Reply& reply) const;

  mutable std::mutex mu_;
  std::string refreshToken_;
  std::string accessToken_;
  int generation_ = 0;
  int exchanges_ = 0;  // token exchange requests, refused ones too
  int64_t expiresIn_ = 7200;
  bool omitExpiresIn_ = false;
  int64_t pageSize_ = 0;
  std::map<std::string, std::chrono::steady_clock::time_point> issued_;
  std::vector<std::string> tokens_;
  std::string defaultDrive_ = "default-drive";
  std::string resourceDrive_ = "resource-drive";
  bool omitRefreshToken_ = false;
  std::map<std::string, std::vector<nlohmann::json>> folders_;
  std::map<std::string, std::pair<int, std::string>> failures_;
  FaultScript faults_;
  int exchangeArrivals_ = 0;  // token exchange requests, faulted ones too
  std::map<std::string, int> deleteCounts_;
  std::map<std::string, int> trashCounts_;
  std::map<std::string, int> restoreCounts_;
  // The bin: each item with the folder it came from.
  std::vector<std::pair<std::string, nlohmann::json>> bin_;
  std::map<std::string, int> batchOmit_;
};

// A handler for FakeDrive that answers as `account`, which must outlive it.
Handler ServeAccount(Account& account);

}  // namespace fake_drive
