// The one set of a drive's items held in memory for the cleaning's tests (clean::DriveItems):
// folders of pages, removals that change them (a deletion for good, a move to the recycle
// bin and back), batches, and faults scripted per verb. Every request is logged, so a test
// reads what the service would have seen; a test that needs another fault adds a setting
// here rather than an implementation of its own.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clean/drive_items.h"

namespace support {

class MemoryItems : public clean::DriveItems {
 public:
  using Page = std::vector<std::optional<drive::File>>;

  // Folders by ID, each a list of pages as the service would send them.
  std::map<std::string, std::vector<Page>> folders;
  // Folders whose listing fails with "404 Not Found".
  std::set<std::string> failingListings;
  // Folders whose listing fails as every call does once the service refused the stored
  // token at renewal: a failure that stops the run.
  std::set<std::string> runStoppingListings;
  // Answers to the next single removals (delete, trash or restore), in turn; once they are
  // spent the item is removed (or refused "404 Not Found" when it is not there).
  std::deque<clean::ItemAnswer> answers;
  // Replies to the next batches, in turn, returned as they are and changing nothing; once
  // they are spent every member is answered as a single removal would be.
  std::deque<clean::BatchReply> batchReplies;
  // Every batch is refused as an unknown address (404), as by a service without one.
  bool noBatchAddress = false;
  // Called in each wait for the turn, and as each removal or batch is sent (before it is
  // answered): where a test's stop signal comes.
  std::function<void()> onTurn;
  std::function<void()> onRequest;

  // What the service saw: "list F", "delete ID", "trash ID", "restore ID", and
  // "batch VERB ID,ID" for a batch.
  std::vector<std::string> requests;
  // Of every batch member sent, in order: whether it was marked as tried before.
  std::vector<bool> triedBefore;
  // The waits for the turn so far.
  int turns = 0;
  // The items in the recycle bin, in the order they went there, with the folder each
  // came from.
  std::vector<std::pair<std::string, drive::File>> bin;

  drive::Status List(const std::string& folderId, const drive::PageVisitor& onPage) override {
    requests.push_back("list " + folderId);
    if (failingListings.contains(folderId)) {
      return std::unexpected(drive::Failure{.error = {"404 Not Found"}, .answered = true});
    }
    if (runStoppingListings.contains(folderId)) {
      return std::unexpected(
          drive::Failure{.error = {"the stored token was refused"}, .stopsRun = true});
    }
    int64_t pages = 0;
    int64_t items = 0;
    for (Page page : folders[folderId]) {
      items += static_cast<int64_t>(page.size());
      onPage(page, ++pages, items);
    }
    return {};
  }
  clean::ItemAnswer Delete(const std::string&, const std::string& fileId) override {
    return single(drive::Removal::kDelete, fileId);
  }
  clean::ItemAnswer Trash(const std::string&, const std::string& fileId) override {
    return single(drive::Removal::kTrash, fileId);
  }
  clean::ItemAnswer Restore(const std::string&, const std::string& fileId) override {
    return single(drive::Removal::kRestore, fileId);
  }
  clean::BatchReply Batch(drive::Removal removal,
                          const std::vector<drive::BatchMember>& members) override {
    std::string ids;
    for (const auto& member : members) {
      ids += (ids.empty() ? "" : ",") + member.target.FileId;
      triedBefore.push_back(member.triedBefore);
    }
    requests.push_back("batch " + std::string(verb(removal)) + " " + ids);
    if (onRequest) onRequest();
    if (noBatchAddress) {
      return std::unexpected(
          drive::BatchFailure{{.error = {"404 Not Found"}, .answered = true}, 404});
    }
    if (!batchReplies.empty()) {
      clean::BatchReply reply = std::move(batchReplies.front());
      batchReplies.pop_front();
      return reply;
    }
    std::vector<drive::BatchAnswer> replies;
    for (const auto& member : members) {
      drive::BatchAnswer answer{.fileId = member.target.FileId};
      if (!apply(removal, member.target.FileId)) answer.refusal = base::Error{"404 Not Found"};
      replies.push_back(std::move(answer));
    }
    return replies;
  }
  void AwaitTurn() override {
    ++turns;
    if (onTurn) onTurn();
  }

  // The IDs in `folderId`, in page order.
  std::vector<std::string> FileIds(const std::string& folderId) const {
    std::vector<std::string> ids;
    if (auto found = folders.find(folderId); found != folders.end()) {
      for (const auto& page : found->second) {
        for (const auto& file : page) {
          if (file) ids.push_back(file->FileId);
        }
      }
    }
    return ids;
  }
  std::vector<std::string> InBin() const {
    std::vector<std::string> ids;
    for (const auto& [folder, file] : bin) ids.push_back(file.FileId);
    return ids;
  }

 private:
  static const char* verb(drive::Removal removal) {
    switch (removal) {
      case drive::Removal::kTrash:
        return "trash";
      case drive::Removal::kRestore:
        return "restore";
      case drive::Removal::kDelete:
        break;
    }
    return "delete";
  }

  clean::ItemAnswer single(drive::Removal removal, const std::string& fileId) {
    requests.push_back(std::string(verb(removal)) + " " + fileId);
    if (onRequest) onRequest();
    if (!answers.empty()) {
      clean::ItemAnswer answer = std::move(answers.front());
      answers.pop_front();
      if (!answer.error) apply(removal, fileId);
      return answer;
    }
    if (apply(removal, fileId)) return {};
    return {.error = base::Error{"404 Not Found"}, .answered = true};
  }

  // Carries out `removal` of `fileId`; false when it is not where the verb looks for it.
  bool apply(drive::Removal removal, const std::string& fileId) {
    if (removal == drive::Removal::kRestore) {
      auto held = std::ranges::find_if(
          bin, [&fileId](const auto& entry) { return entry.second.FileId == fileId; });
      if (held == bin.end()) return false;
      auto& pages = folders[held->first];
      if (pages.empty()) pages.emplace_back();
      pages.back().emplace_back(std::move(held->second));
      bin.erase(held);
      return true;
    }
    for (auto& [folderId, pages] : folders) {
      for (auto& page : pages) {
        auto file = std::ranges::find_if(
            page, [&fileId](const auto& entry) { return entry && entry->FileId == fileId; });
        if (file == page.end()) continue;
        if (removal == drive::Removal::kTrash) bin.emplace_back(folderId, std::move(**file));
        page.erase(file);
        return true;
      }
    }
    return false;
  }
};

}  // namespace support
