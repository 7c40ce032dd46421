// The drive as the cleaning sees it: a folder listed page by page and one item deleted,
// and beside them the recycle bin's two verbs and batches of removals. The cleaning, -list
// and -restore use nothing else of the service, so their tests hand them a drive held in
// memory, and the service's client is one implementation (ServiceDrive) among others.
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

class Drive {
 public:
  virtual ~Drive() = default;
  // Lists every page of `folderId`'s direct children. On failure the pages before the
  // failing one have been visited.
  virtual base::Status List(const std::string& folderId, const drive::PageVisitor& onPage) = 0;
  virtual DeletionAnswer Delete(const std::string& driveId, const std::string& fileId) = 0;
  // The drives of tests that never move an item to the recycle bin nor send a batch need
  // not know these: a drive without a bin refuses, and one without the batch address
  // answers as the service would, which sends the caller back to one item a request.
  virtual DeletionAnswer Trash(const std::string& /*driveId*/, const std::string& /*fileId*/) {
    return {.error = base::Error{"this drive has no recycle bin"}};
  }
  virtual DeletionAnswer Restore(const std::string& /*driveId*/, const std::string& /*fileId*/) {
    return {.error = base::Error{"this drive has no recycle bin"}};
  }
  virtual BatchReply Batch(drive::Removal /*removal*/,
                           const std::vector<drive::BatchMember>& /*members*/) {
    return std::unexpected(drive::BatchFailure{base::Error{"404 Not Found"}, 404});
  }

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
  // Waits until the next request may go out (the pacing, a renewal due first), so that a
  // deletion is reported only once nothing but the run's stop can hold it back.
  virtual void AwaitTurn() {}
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
