/*
 * Answers requests as one scripted drive account, wholly from memory. A request takes the lock in
 * Handle, is parsed, and is offered to the fault script; unless a fault keeps it from acting,
 * serve then tries the scripted failures, checks the access token and picks the operation by path.
 * After construction the public methods lock mu_, while the private ones rely on the caller
 * holding it, as a second lock on the same thread would deadlock. Deletions, trashings and
 * restorations share one route, alone or in a batch, so both change the same folders, bin and
 * counts.
 */
#include "fake_drive/account.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace fake_drive {
namespace {

using nlohmann::json;

// Formats in UTC, as the literal Z demands, with the milliseconds fixed at zero: 86400 gives
// "1970-01-02T00:00:00.000Z", 24 characters and so well inside the buffer.
std::string rfc3339(int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return text;
}

Reply replyWith(int status, std::string reason, std::string body) {
  Reply reply = Reply::Json(std::move(body), status);
  reply.reason = std::move(reason);
  return reply;
}

Reply error(int status, std::string reason, std::string code) {
  return replyWith(status, std::move(reason), json{{"code", code}, {"message", code}}.dump());
}

// A member that is missing, null or not a string reads as empty, and so does any member of a value
// that is no object. Callers can therefore compare request fields without checking their shape
// first.
std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Account::Account(const json& d, int64_t nowUnix) {
  Account& a = *this;
  a.refreshToken_ = d.value("refresh_token", "");
  a.defaultDrive_ = d.value("default_drive_id", a.defaultDrive_);
  a.resourceDrive_ = d.value("resource_drive_id", a.resourceDrive_);
  a.omitRefreshToken_ = d.value("omit_refresh_token", false);
  a.expiresIn_ = d.value("expires_in", a.expiresIn_);
  a.omitExpiresIn_ = d.value("omit_expires_in", false);
  a.pageSize_ = d.value("page_size", int64_t{0});
  a.tokens_.push_back(a.refreshToken_);
  if (auto f = d.find("folders"); f != d.end()) {
    for (const auto& [folder, items] : f->items()) {
      // Indexing creates the entry even when the item list is empty, so such a folder is listed as
      // an empty page and not answered with 404.
      auto& list = a.folders_[folder];
      // Each item is copied, so the caller's description keeps its ages while the copy is
      // rewritten and moved into the list.
      for (json item : items) {
        if (item.is_object()) {
          int64_t age = 0;
          // Kept apart from the sum so that an age of 0 still sets both times, to now. The two
          // ages add up: 1 day and 2 hours make 86400 + 7200 = 93600 seconds before nowUnix.
          bool aged = false;
          if (item.contains("age_days"))
            age += item["age_days"].get<int64_t>() * 86400, aged = true;
          if (item.contains("age_hours"))
            age += item["age_hours"].get<int64_t>() * 3600, aged = true;
          if (aged) {
            item.erase("age_days");
            item.erase("age_hours");
            item["created_at"] = rfc3339(nowUnix - age);
            item["updated_at"] = rfc3339(nowUnix - age);
          }
        }
        list.push_back(std::move(item));
      }
    }
  }
  if (auto f = d.find("fail"); f != d.end()) {
    for (const auto& [key, v] : f->items())
      a.failures_[key] = {v.at(0).get<int>(), v.at(1).get<std::string>()};
  }
  if (auto f = d.find("batch_omit"); f != d.end()) {
    for (const auto& [key, v] : f->items()) a.batchOmit_[key] = v.get<int>();
  }
  a.faults_ = FaultScript(d);
}

// The callback runs with the lock held, so it must not call this account's own methods. A folder
// not known yet is created empty before the callback sees it.
void Account::EditFolder(const std::string& folder,
                         const std::function<void(std::vector<json>& items)>& edit) {
  std::lock_guard lock(mu_);
  edit(folders_[folder]);
}

std::string Account::RefreshToken() const {
  std::lock_guard lock(mu_);
  return refreshToken_;
}

std::string Account::AccessToken() const {
  std::lock_guard lock(mu_);
  return accessToken_;
}

// Tokens that a later exchange replaced are still found here; only one that was never handed out
// gives nullopt.
std::optional<std::chrono::steady_clock::time_point> Account::IssuedAt(
    const std::string& accessToken) const {
  std::lock_guard lock(mu_);
  auto it = issued_.find(accessToken);
  if (it == issued_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Account::Tokens() const {
  std::lock_guard lock(mu_);
  return tokens_;
}

// An unknown folder gives the same empty result as an empty one. An item that is not an object is
// shown as "null", whatever its value, so the result has one entry per item.
std::vector<std::string> Account::FileIds(const std::string& folder) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  if (auto it = folders_.find(folder); it != folders_.end()) {
    for (const auto& item : it->second)
      ids.push_back(item.is_object() ? text(item, "file_id") : "null");
  }
  return ids;
}

// Fills the reply and returns true only when the key is scripted; otherwise the reply is untouched
// and the caller goes on. Nothing is used up, so a scripted failure repeats for every request with
// that key.
bool Account::failure(const std::string& key, Reply& reply) const {
  auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  reply = error(it->second.first, it->second.second, "Scripted");
  return true;
}

int Account::DeleteCount(const std::string& fileId) const {
  std::lock_guard lock(mu_);
  auto it = deleteCounts_.find(fileId);
  return it == deleteCounts_.end() ? 0 : it->second;
}

std::map<std::string, int> Account::DeleteCounts() const {
  std::lock_guard lock(mu_);
  return deleteCounts_;
}

std::vector<std::string> Account::InBin() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  for (const auto& [folder, item] : bin_) ids.push_back(text(item, "file_id"));
  return ids;
}

int Account::TrashCount(const std::string& fileId) const {
  std::lock_guard lock(mu_);
  auto it = trashCounts_.find(fileId);
  return it == trashCounts_.end() ? 0 : it->second;
}

int Account::RestoreCount(const std::string& fileId) const {
  std::lock_guard lock(mu_);
  auto it = restoreCounts_.find(fileId);
  return it == restoreCounts_.end() ? 0 : it->second;
}

std::vector<std::string> Account::FaultLog() const {
  std::lock_guard lock(mu_);
  return faults_.Log();
}

// The lock covers the whole request, so concurrent ones are answered one after another. A body
// that does not parse, an empty one included, gets 400 before the fault script is asked and so
// does not count towards any rule.
Reply Account::Handle(std::string_view path, std::string_view authorization,
                      std::string_view body) {
  std::lock_guard lock(mu_);
  json request = json::parse(body, nullptr, false);
  if (request.is_discarded()) return error(400, "Bad Request", "InvalidJSON");
  FaultTarget target{std::string(path), "", "", false};
  if (path == "/v2/account/token") {
    // Counted on arrival, before any fault. If the first exchange is cut off before acting, the
    // next is number 2 for the fault rules but still number 1 for "fail", which goes by
    // exchanges_.
    target.id = std::to_string(++exchangeArrivals_);
    target.exchange = true;
  } else if (path == "/adrive/v2/file/list") {
    target.id = text(request, "parent_file_id");
    target.detail = text(request, "marker");
  } else if (path == "/v3/file/delete" || path.starts_with("/v2/recyclebin/")) {
    target.id = text(request, "file_id");
  }
  // Asked just once per request, since the rules count the requests they match.
  const std::optional<Fault> fault = faults_.Next(target);
  const int64_t now = std::time(nullptr);
  // A fault that does not act spoils a blank reply and skips serve, so tokens, folders and counts
  // stay as they were.
  if (fault && !fault->Acts()) return fault->Spoil(Reply(), now);
  // Here the service acts first and the reply is spoilt afterwards, which is how an item can be
  // gone although its client got no answer.
  Reply reply = serve(path, authorization, request);
  return fault ? fault->Spoil(std::move(reply), now) : reply;
}

Reply Account::serve(std::string_view path, std::string_view authorization, const json& request) {
  Reply reply;
  // A failure for the bare path comes before the exchange count and the token check, so it answers
  // even a request that is not signed in.
  if (failure(std::string(path), reply)) return reply;
  if (path == "/v2/account/token") {
    ++exchanges_;
    // Looked up after the increment, so " 1" names the first exchange. Returning here leaves the
    // refresh token unrotated, and the client can present the same one again.
    if (failure(std::string(path) + " " + std::to_string(exchanges_), reply)) return reply;
    return token(request);
  }
  // Until the first exchange accessToken_ is empty, and a bare "Bearer " would equal the expected
  // text; the second test refuses it.
  if (authorization != "Bearer " + accessToken_ || accessToken_.empty()) {
    return error(401, "Unauthorized", "AccessTokenInvalid");
  }
  // The lookup cannot throw, because token() records a time for each access token it sets. A token
  // lapses at exactly expiresIn_ seconds; with zero or less it does not lapse by age.
  if (expiresIn_ > 0 && std::chrono::steady_clock::now() - issued_.at(accessToken_) >=
                            std::chrono::seconds(expiresIn_)) {
    return error(401, "Unauthorized", "AccessTokenExpired");
  }
  if (path == "/v2/user/get") return user();
  if (path == "/adrive/v2/file/list") {
    if (failure(std::string(path) + " " + text(request, "parent_file_id"), reply)) return reply;
    return list(request);
  }
  if (path == "/v3/file/delete" || path == "/v2/recyclebin/trash" ||
      path == "/v2/recyclebin/restore") {
    if (failure(std::string(path) + " " + text(request, "file_id"), reply)) return reply;
    return removal(std::string(path), request);
  }
  if (path == "/v3/batch") return batch(request);
  return error(404, "Not Found", "NotFound");
}

Reply Account::token(const json& request) {
  // The emptiness test matters when the description gave no refresh token: a request without one
  // would otherwise match it, empty against empty.
  if (text(request, "grant_type") != "refresh_token" || refreshToken_.empty() ||
      text(request, "refresh_token") != refreshToken_) {
    return error(400, "Bad Request", "InvalidParameter.RefreshToken");
  }
  ++generation_;
  // Built from the refresh token just presented, so it must come before the next line replaces
  // that. The second exchange presents "refresh-1-rotated" and yields "access-2-refr"; the number
  // keeps the keys of issued_ distinct.
  accessToken_ = "access-" + std::to_string(generation_) + "-" + refreshToken_.substr(0, 4);
  refreshToken_ = "refresh-" + std::to_string(generation_) + "-rotated";
  issued_[accessToken_] = std::chrono::steady_clock::now();
  tokens_.push_back(accessToken_);
  tokens_.push_back(refreshToken_);
  json reply = {{"token_type", "Bearer"},
                {"access_token", accessToken_},
                {"user_id", "user-1"},
                {"user_name", "demo"},
                {"nick_name", "Demo User"},
                {"default_drive_id", defaultDrive_},
                {"expire_time", rfc3339(std::time(nullptr) + expiresIn_)},
                {"state", ""},
                {"exist_link", json::array()},
                {"need_link", false},
                {"pin_setup", true},
                {"is_first_login", false},
                {"need_rp_verify", false},
                {"user_data", {{"feed_back_switch", true}}},
                {"status", "enabled"}};
  // Leaving the member out does not undo the rotation: the old token is already refused, and the
  // new one is visible only through the account's accessors.
  if (!omitRefreshToken_) reply["refresh_token"] = refreshToken_;
  if (!omitExpiresIn_) reply["expires_in"] = expiresIn_;
  return replyWith(200, "OK", reply.dump());
}

Reply Account::user() {
  json reply = {{"domain_id", "bj29"},
                {"user_id", "user-1"},
                {"nick_name", "Demo User"},
                {"created_at", 1600000000000},
                {"updated_at", 1700000000000},
                {"default_drive_id", defaultDrive_},
                {"resource_drive_id", resourceDrive_},
                {"backup_drive_id", defaultDrive_},
                {"permission", nullptr},
                {"user_data", json::object()},
                {"status", "enabled"},
                {"role", "user"}};
  return replyWith(200, "OK", reply.dump());
}

// Checks drive, folder, limit and marker in that order, and the first that fails decides the
// error. A request without "limit" reads as 0 and is refused.
Reply Account::list(const json& request) {
  std::string drive = text(request, "drive_id");
  if (drive != defaultDrive_ && drive != resourceDrive_)
    return error(404, "Not Found", "NotFound.Drive");
  auto it = folders_.find(text(request, "parent_file_id"));
  if (it == folders_.end()) return error(404, "Not Found", "NotFound.File");
  int64_t limit = request.value("limit", int64_t{0});
  if (limit <= 0 || limit > 200) return error(400, "Bad Request", "InvalidParameter.Limit");
  size_t start = 0;
  // The marker is a position in the folder's list, not tied to an item, so removing items between
  // two pages shifts what the next page holds.
  if (auto m = text(request, "marker"); !m.empty()) {
    // The whole text must be a number: "12x" stops at the x and is refused.
    auto [end, ec] = std::from_chars(m.data(), m.data() + m.size(), start);
    if (ec != std::errc() || end != m.data() + m.size())
      return error(400, "Bad Request", "InvalidParameter.Marker");
  }
  const auto& items = it->second;
  json page = json::array();
  // Applied after the limit check, so a bad limit is refused even when the page size is fixed.
  if (pageSize_ > 0) limit = pageSize_;
  // With 5 items and pages of 2, the markers sent are "2", "4" and then empty, which ends the
  // listing. Marker "7" gives an end of 5, hence an empty last page.
  size_t end = std::min(items.size(), start + static_cast<size_t>(limit));
  for (size_t i = start; i < end; ++i) page.push_back(items[i]);
  std::string next = end < items.size() ? std::to_string(end) : "";
  return replyWith(200, "OK", json{{"items", page}, {"next_marker", next}}.dump());
}

Reply Account::remove(const json& request) {
  std::string id = text(request, "file_id");
  for (auto& [folder, items] : folders_) {
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (!it->is_object() || text(*it, "file_id") != id) continue;
      // Leaves only the inner loop, so the search goes on in the next folder. If no item matches
      // on both ID and drive, the answer is 404 and nothing is counted.
      if (text(*it, "drive_id") != text(request, "drive_id")) break;
      // Read before the erase, which invalidates the iterator.
      bool isFolder = text(*it, "type") == "folder";
      items.erase(it);
      ++deleteCounts_[id];
      // Folders are removed by a background task; files at once, with no body.
      if (isFolder) return replyWith(202, "Accepted", json{{"async_task_id", "task-" + id}}.dump());
      return replyWith(204, "No Content", "");
    }
  }
  return error(404, "Not Found", "NotFound.File");
}

// Any path but the two bin ones means deletion; serve and the batch table pass only the three
// known paths.
Reply Account::removal(const std::string& path, const json& request) {
  if (path == "/v2/recyclebin/trash") return trash(request);
  if (path == "/v2/recyclebin/restore") return restore(request);
  return remove(request);
}

Reply Account::trash(const json& request) {
  std::string id = text(request, "file_id");
  for (auto& [folder, items] : folders_) {
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (!it->is_object() || text(*it, "file_id") != id) continue;
      if (text(*it, "drive_id") != text(request, "drive_id")) break;
      // Read before the item is moved into the bin, as a moved-from value no longer has a type.
      bool isFolder = text(*it, "type") == "folder";
      // The folder is stored with the item because restore needs it to know where the item goes
      // back.
      bin_.emplace_back(folder, std::move(*it));
      items.erase(it);
      ++trashCounts_[id];
      if (isFolder) return replyWith(202, "Accepted", json{{"async_task_id", "task-" + id}}.dump());
      return replyWith(204, "No Content", "");
    }
  }
  return error(404, "Not Found", "NotFound.File");
}

// Searches the bin only, so an item still in its folder gets 404. Unlike the other two removals,
// it answers 204 for folders too.
Reply Account::restore(const json& request) {
  std::string id = text(request, "file_id");
  for (auto it = bin_.begin(); it != bin_.end(); ++it) {
    if (text(it->second, "file_id") != id) continue;
    if (text(it->second, "drive_id") != text(request, "drive_id")) break;
    folders_[it->first].push_back(std::move(it->second));
    bin_.erase(it);
    ++restoreCounts_[id];
    return replyWith(204, "No Content", "");
  }
  return error(404, "Not Found", "NotFound.File");
}

Reply Account::batch(const json& request) {
  // Presence is tested before indexing, which a const object requires. Exactly 100 members pass
  // and 101 are refused as a whole, before any is acted on; an empty array gives an empty list of
  // responses.
  if (text(request, "resource") != "file" || !request.contains("requests") ||
      !request["requests"].is_array() || request["requests"].size() > 100) {
    return error(400, "Bad Request", "InvalidParameter.Requests");
  }
  static const std::map<std::string, std::string> kUrls = {
      {"/file/delete", "/v3/file/delete"},
      {"/recyclebin/trash", "/v2/recyclebin/trash"},
      {"/recyclebin/restore", "/v2/recyclebin/restore"}};
  json responses = json::array();
  for (const auto& member : request["requests"]) {
    std::string id = member.is_object() ? text(member, "id") : "";
    // Compared with the member's "id", whereas the scripted failure below goes by the "file_id" in
    // its body. With a count of 2 the member is missing from two replies, its item untouched, and
    // is acted on the third time.
    if (auto omit = batchOmit_.find(id); omit != batchOmit_.end() && omit->second > 0) {
      --omit->second;
      continue;
    }
    json answer = {{"id", id}};
    auto url = member.is_object() ? kUrls.find(text(member, "url")) : kUrls.end();
    Reply reply;
    if (url == kUrls.end() || text(member, "method") != "POST" || !member.contains("body")) {
      // Three outcomes: a malformed member gets its own 400, a scripted failure has already filled
      // the reply when the condition turns false, and the rest are carried out. One bad member
      // does not stop those after it.
      reply = error(400, "Bad Request", "InvalidParameter.Request");
    } else if (!failure("/v3/batch " + text(member["body"], "file_id"), reply)) {
      reply = removal(url->second, member["body"]);
    }
    answer["status"] = reply.status;
    // A 204 has no body, and parsing empty text would throw, so such an answer carries only the ID
    // and status.
    if (!reply.body.empty()) answer["body"] = json::parse(reply.body);
    responses.push_back(std::move(answer));
  }
  return replyWith(200, "OK", json{{"responses", responses}}.dump());
}

Handler ServeAccount(Account& account) {
  return [&account](const RecordedRequest& r) {
    // A missing header is passed as empty text: the token exchange does not look at it, and on
    // other paths it cannot equal "Bearer " plus a token.
    return account.Handle(r.path, r.Header("Authorization").value_or(""), r.body);
  };
}

}  // namespace fake_drive
