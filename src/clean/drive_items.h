// The chosen drive's items as the cleaning reaches them: a folder listed page by page and
// one item deleted, and beside them the recycle bin's two verbs and batches of removals.
// The cleaning, -list and -restore use nothing else of the service, so their tests hand
// them items held in memory (tests/support/memory_items.h), and the service's client
// (ServiceItems) is the one other implementation. Nothing here filters or decides: -apply's
// plan sees the listing through the cleaning's options, not by standing in for the items.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "drive/client.h"
#include "drive/file_list.h"

namespace clean {

// The answer to one deletion, move to the recycle bin or restore. A struct rather than a
// bare status, so that facts about how the verb went can join it without changing it.
struct ItemAnswer {
  // Empty: the verb was carried out. Otherwise the refusal's cause, and the run goes on.
  std::optional<base::Error> error;
  // With an error: the run cannot go on at all (the drive can no longer be reached on the
  // user's behalf), so it stops before asking for anything else (drive::Failure).
  bool stopsRun = false;
  // Without an error: a later try found the work done already (drive::ItemDone).
  bool goneOnRetry = false;
  // Without an error: the service finishes the work in the background, as this task.
  std::string asyncTaskId = {};
  // With an error: it is the service's reply, so the item's fate is known even when the
  // run is stopping (drive::Failure).
  bool answered = false;
};

// One batch's answers, or the failure of its whole request (drive::DriveClient::Batch).
using BatchReply = std::expected<std::vector<drive::BatchAnswer>, drive::BatchFailure>;

// Every verb is pure: a wrapper or a test double that leaves one out does not compile,
// rather than answering for the service in a way it never would.
class DriveItems {
 public:
  virtual ~DriveItems() = default;
  // Lists every page of `folderId`'s direct children. On failure the pages before the
  // failing one have been visited.
  virtual drive::Status List(const std::string& folderId, const drive::PageVisitor& onPage) = 0;
  virtual ItemAnswer Delete(const std::string& driveId, const std::string& fileId) = 0;
  virtual ItemAnswer Trash(const std::string& driveId, const std::string& fileId) = 0;
  virtual ItemAnswer Restore(const std::string& driveId, const std::string& fileId) = 0;
  // The whole request's failure says why none of `members` was answered; a service
  // without the batch address answers 404, 405 or 400 (SaysNoBatchAddress, clean/batch.h).
  virtual BatchReply Batch(drive::Removal removal,
                           const std::vector<drive::BatchMember>& members) = 0;
  // Waits until the next request may go out (the pacing, a renewal due first), so that a
  // removal is reported only once nothing but the run's stop can hold it back.
  virtual void AwaitTurn() = 0;

  // `removal` of one item, by the verb for it.
  ItemAnswer Remove(drive::Removal removal, const std::string& driveId, const std::string& fileId) {
    switch (removal) {
      case drive::Removal::kTrash:
        return Trash(driveId, fileId);
      case drive::Removal::kRestore:
        return Restore(driveId, fileId);
      case drive::Removal::kDelete:
        break;
    }
    return Delete(driveId, fileId);
  }
};

// The service's items, through a signed-in client on the drive it chose (UseDrive).
class ServiceItems : public DriveItems {
 public:
  // `client` must outlive this.
  explicit ServiceItems(drive::DriveClient& client) : client_(client) {}

  drive::Status List(const std::string& folderId, const drive::PageVisitor& onPage) override {
    drive::GetFileListReq request{client_.DriveId(), folderId, "", 0};
    return client_.GetFileList(request, onPage);
  }
  ItemAnswer Delete(const std::string& driveId, const std::string& fileId) override {
    return answer(client_.DeleteFile({driveId, fileId}));
  }
  ItemAnswer Trash(const std::string& driveId, const std::string& fileId) override {
    return answer(client_.TrashFile({driveId, fileId}));
  }
  ItemAnswer Restore(const std::string& driveId, const std::string& fileId) override {
    return answer(client_.RestoreFile({driveId, fileId}));
  }
  BatchReply Batch(drive::Removal removal,
                   const std::vector<drive::BatchMember>& members) override {
    return client_.Batch(removal, members);
  }
  void AwaitTurn() override { client_.AwaitTurn(); }

 private:
  static ItemAnswer answer(drive::Result<drive::ItemDone> done) {
    if (!done) {
      return {.error = std::move(done.error().error),
              .stopsRun = done.error().stopsRun,
              .asyncTaskId = {},
              .answered = done.error().answered};
    }
    return {.error = std::nullopt,
            .goneOnRetry = done->goneOnRetry,
            .asyncTaskId = std::move(done->asyncTaskId)};
  }

  drive::DriveClient& client_;
};

}  // namespace clean
