// Where a run is, from its events: the stage a fatal stop's dump names, and the folder and
// item a retry concerns. It counts nothing: the run's tally is the cleaning's
// (run/records.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "run/events.h"

namespace app {

class Progress : public run::Observer {
 public:
  explicit Progress(bool dryRun) : dryRun_(dryRun) {}

  std::string stage = "reading the configuration";
  std::string folder;
  std::string fileId;
  // How many folders the run cleans, for the stage's "(2 of 3 in FILE)".
  size_t folderCount = 0;

  void ListingStarted(std::string_view listed) override;
  void PageListed(std::string_view folder, int64_t pages, int64_t items) override;
  void FolderListed(std::string_view folder, const run::FolderCounts& counts) override;
  void ItemDue(std::string_view folder, const run::DueItem& item, int64_t index,
               int64_t count) override;

 private:
  std::string where() const;
  void listingPage(int64_t page);

  bool dryRun_;
  size_t folderIndex_ = 0;
};

}  // namespace app
