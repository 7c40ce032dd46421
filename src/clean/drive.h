// The drive as the cleaning sees it: two verbs, a folder listed page by page and one item
// deleted. The cleaning and -list use nothing else of the service, so their tests hand
// them a drive held in memory, and the service's client is one implementation
// (ServiceDrive) among others.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "drive/client.h"
#include "drive/file_list.h"

namespace clean {

// Called with each page as it arrives, with the pages and items received so far. The
// page's items are the visitor's to keep or drop: the drive keeps none of them.
using PageVisitor = std::function<void(std::vector<std::optional<drive::File>>& items,
                                       int64_t pages, int64_t itemsSoFar)>;

// The answer to one deletion. A struct rather than a bare status, so that facts about how
// a deletion went can join it without changing the verb.
struct Deletion {
  // Empty: the item is gone. Otherwise the refusal's cause, and the run goes on.
  std::optional<base::Error> error;
  // With an error: the run cannot go on at all (the drive can no longer be reached on the
  // user's behalf), so it stops before asking for anything else.
  bool stopsRun = false;
  // Without an error: a later try found the item gone (drive::Deletion).
  bool goneOnRetry = false;
  // With an error: it is the service's reply, so the deletion's fate is known even when
  // the run is stopping.
  bool answered = false;
};

class Drive {
 public:
  virtual ~Drive() = default;
  // Lists every page of `folderId`'s direct children. On failure the pages before the
  // failing one have been visited.
  virtual base::Status List(const std::string& folderId, const PageVisitor& onPage) = 0;
  virtual Deletion Delete(const std::string& driveId, const std::string& fileId) = 0;
  // Waits until the next request may go out (the pacing, a renewal due first), so that a
  // deletion is reported only once nothing but the run's stop can hold it back.
  virtual void AwaitTurn() {}
};

// The service's drive, through a signed-in client on the drive it chose (UseDrive).
class ServiceDrive : public Drive {
 public:
  // `client` must outlive this.
  explicit ServiceDrive(drive::DriveClient& client) : client_(client) {}

  base::Status List(const std::string& folderId, const PageVisitor& onPage) override {
    drive::GetFileListReq request{client_.DriveId(), folderId, "", 0};
    return client_.GetFileList(request, onPage);
  }
  Deletion Delete(const std::string& driveId, const std::string& fileId) override {
    auto deleted = client_.DeleteFile({driveId, fileId});
    if (!deleted) {
      return {.error = deleted.error(),
              .stopsRun = deleted.error().stopsRun,
              .answered = deleted.error().answered};
    }
    return {.error = std::nullopt, .goneOnRetry = deleted->goneOnRetry};
  }
  void AwaitTurn() override { client_.AwaitTurn(); }

 private:
  drive::DriveClient& client_;
};

}  // namespace clean
