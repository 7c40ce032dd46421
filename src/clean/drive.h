// The drive as the cleaning sees it: a folder listed page by page and one item deleted,
// and beside them the recycle bin's two verbs and batches of removals. The cleaning, -list
// and -restore use nothing else of the service, so their tests hand them the drive held in
// memory (tests/support/memory_drive.h), and the service's client (ServiceDrive) is the
// one other implementation. Nothing here filters or decides: -apply's plan sees the
// listing through the cleaning's options, not by standing in for the drive.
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

// The answer to one deletion. A struct rather than a bare status, so that facts about how
// a deletion went can join it without changing the verb.
struct DeletionAnswer {
  // Empty: the item is gone. Otherwise the refusal's cause, and the run goes on.
  std::optional<base::Error> error;
  // With an error: the run cannot go on at all (the drive can no longer be reached on the
  // user's behalf), so it stops before asking for anything else.
  bool stopsRun = false;
  // Without an error: a later try found the item gone (drive::Deletion).
  bool goneOnRetry = false;
  // Without an error: the service finishes the work in the background, as this task.
  std::string asyncTaskId = {};
  // With an error: it is the service's reply, so the deletion's fate is known even when
  // the run is stopping.
  bool answered = false;
};

// One batch's answers, or the failure of its whole request (drive::DriveClient::Batch).
using BatchReply = std::expected<std::vector<drive::BatchAnswer>, drive::BatchFailure>;

// Every verb is pure: a wrapper or a test double that leaves one out does not compile,
// rather than answering for the service in a way it never would.
class Drive {
 public:
  virtual ~Drive() = default;
  // Lists every page of `folderId`'s direct children. On failure the pages before the
  // failing one have been visited.
  virtual base::Status List(const std::string& folderId, const drive::PageVisitor& onPage) = 0;
  virtual DeletionAnswer Delete(const std::string& driveId, const std::string& fileId) = 0;
  virtual DeletionAnswer Trash(const std::string& driveId, const std::string& fileId) = 0;
  virtual DeletionAnswer Restore(const std::string& driveId, const std::string& fileId) = 0;
  // The whole request's failure says why none of `members` was answered; a service
  // without the batch address answers 404, 405 or 400 (SaysNoBatchAddress, clean/batch.h).
  virtual BatchReply Batch(drive::Removal removal,
                           const std::vector<drive::BatchMember>& members) = 0;
  // Waits until the next request may go out (the pacing, a renewal due first), so that a
  // removal is reported only once nothing but the run's stop can hold it back.
  virtual void AwaitTurn() = 0;

  // `removal` of one item, by the verb for it.
  DeletionAnswer Remove(drive::Removal removal, const std::string& driveId,
                        const std::string& fileId) {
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

// The service's drive, through a signed-in client on the drive it chose (UseDrive).
class ServiceDrive : public Drive {
 public:
  // `client` must outlive this.
  explicit ServiceDrive(drive::DriveClient& client) : client_(client) {}

  base::Status List(const std::string& folderId, const drive::PageVisitor& onPage) override {
    drive::GetFileListReq request{client_.DriveId(), folderId, "", 0};
    return client_.GetFileList(request, onPage);
  }
  DeletionAnswer Delete(const std::string& driveId, const std::string& fileId) override {
    return answer(client_.DeleteFile({driveId, fileId}));
  }
  DeletionAnswer Trash(const std::string& driveId, const std::string& fileId) override {
    return answer(client_.TrashFile({driveId, fileId}));
  }
  DeletionAnswer Restore(const std::string& driveId, const std::string& fileId) override {
    return answer(client_.RestoreFile({driveId, fileId}));
  }
  BatchReply Batch(drive::Removal removal,
                   const std::vector<drive::BatchMember>& members) override {
    return client_.Batch(removal, members);
  }
  void AwaitTurn() override { client_.AwaitTurn(); }

 private:
  static DeletionAnswer answer(base::Result<drive::Deletion> done) {
    if (!done) {
      return {.error = done.error(),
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
