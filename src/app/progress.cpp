/*
 * Turns run events into the stage text and the folder and item it concerns. ListingStarted must
 * come first for each folder, as it sets the name and index the later stages print.
 */
#include "app/progress.h"

#include "base/quote.h"
#include "config/config.h"

namespace app {

void Progress::ListingStarted(std::string_view listed) {
  ++folderIndex_;
  folder = listed;
  fileId.clear();
  listingPage(1);
}

// With pages at 1 the stage says page 2, the one now awaited.
void Progress::PageListed(std::string_view, int64_t pages, int64_t) { listingPage(pages + 1); }

void Progress::FolderListed(std::string_view, const run::FolderCounts&) {
  stage = "cleaning folder " + base::Quote(folder) + where();
}

void Progress::ItemDue(std::string_view, const run::DueItem& item, int64_t, int64_t) {
  // A dry run keeps the "cleaning folder" stage.
  if (dryRun_) return;
  stage = "deleting " + base::Quote(run::ShownName(item));
  fileId = item.fileId;
}

std::string Progress::where() const {
  return " (" + std::to_string(folderIndex_) + " of " + std::to_string(folderCount) + " in " +
         std::string(config::kFolderListFile) + ")";
}

void Progress::listingPage(int64_t page) {
  stage = "listing folder " + base::Quote(folder) + where() + ", page " + std::to_string(page);
}

}  // namespace app
