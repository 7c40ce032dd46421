#include "clean/clean.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "base/int_math.h"
#include "clean/keep_newest.h"
#include "console/quote.h"

namespace clean {
namespace {

DueItem keep(drive::File&& file) {
  return DueItem{std::move(file.DriveId),
                 std::move(file.FileId),
                 std::move(file.Name),
                 std::move(file.Type),
                 file.Size,
                 file.CreatedAt,
                 file.UpdatedAt,
                 {},
                 0};
}

bool isFolder(const drive::File& file) { return file.Type == "folder"; }

Stop stoppingNow() { return Stop{"", base::Error{"stopping"}, true}; }

// One configured folder's pass: its listing (with -deep, its tree's), then its deletions.
class FolderPass {
 public:
  FolderPass(Drive& service, const std::string& folder, const Options& options,
             FolderSettings settings, const civil_time::Time& cutoff, Observer& observer)
      : service_(service),
        folder_(folder),
        options_(options),
        settings_(settings),
        cutoff_(cutoff),
        observer_(observer) {}

  std::expected<void, Stop> Run(Tally& tally) {
    if (stopping()) return std::unexpected(stoppingNow());
    observer_.ListingStarted(folder_);
    auto listed = settings_.deep ? listTree() : listFlat();
    if (!listed) {
      if (listed.error().stopping || stopping()) {
        return std::unexpected(Stop{folder_, std::move(listed.error().error), true});
      }
      if (!options_.keepGoing) return std::unexpected(Stop{folder_, listed.error().error});
      ++tally.leftAlone;
      observer_.FolderNotListed(folder_, listed.error().error);
      return {};
    }
    FolderCounts counts;
    counts.listed = listed_;
    counts.due = static_cast<int64_t>(due_.size());
    int64_t weight = 0;
    for (const auto& item : due_) {
      counts.dueBytes = base::SaturatingAdd(counts.dueBytes, item.size);
      weight = base::SaturatingAdd(weight, Weight(item));
    }
    counts.cutoff = cutoff_;
    counts.settings = settings_;
    observer_.FolderListed(folder_, counts);
    for (const auto& [item, rank] : kept_) observer_.ItemKept(folder_, item, rank);
    if (weight > 0 && PassesCap(tally.items, weight, options_.maxDelete)) {
      ++tally.leftAlone;
      observer_.FolderLeftAlone(folder_, weight, options_.maxDelete);
      observer_.FolderDone(folder_);
      return {};
    }
    if (auto deleted = deleteDue(tally); !deleted) return deleted;
    observer_.FolderDone(folder_);
    return {};
  }

 private:
  // What a folder below the configured one comes to, once its tree is listed.
  struct Judged {
    bool allOld = true;        // everything below it is old, and nothing was kept whole
    int64_t items = 0;         // the items below it
    int64_t bytes = 0;         // their files' sizes
    std::vector<DueItem> due;  // what goes when the folder itself stays
  };

  bool stopping() const { return options_.stopping && options_.stopping(); }
  // -keep-going: a subfolder whose listing failed is kept whole, with every folder above
  // it, and the rest of the tree is cleaned. Not when the run is stopping, or can go on
  // no further.
  bool keepsGoingPast(const Stop& failure) const {
    return options_.keepGoing && !failure.stopping && !failure.error.stopsRun && !stopping();
  }

  // Lists `folderId` completely, handing each page's items to `onItem`. The page events
  // count the pass's pages and items so far, whatever folder of the tree they came from.
  std::expected<void, Stop> list(const std::string& folderId,
                                 const std::function<void(drive::File&)>& onItem) {
    const int64_t pagesBefore = pages_;
    const int64_t listedBefore = listed_;
    auto listed = service_.List(folderId, [&](std::vector<std::optional<drive::File>>& items,
                                              int64_t pages, int64_t soFar) {
      for (auto& file : items) {
        // A null element of the listing names nothing that could be deleted.
        if (file) onItem(*file);
      }
      pages_ = pagesBefore + pages;
      listed_ = listedBefore + soFar;
      observer_.PageListed(folder_, pages_, listed_);
    });
    if (!listed) return std::unexpected(Stop{folder_, std::move(listed.error())});
    return {};
  }

  bool isOld(const drive::File& file) const { return IsOld(file, cutoff_); }

  // Moves the due items that -keep-newest keeps to kept_.
  void keepNewest(std::vector<DueItem>& items, const std::map<std::string, int64_t>& ranks) {
    if (ranks.empty()) return;
    std::vector<DueItem> left;
    for (auto& item : items) {
      if (auto it = ranks.find(item.fileId); it != ranks.end()) {
        kept_.emplace_back(std::move(item), it->second);
      } else {
        left.push_back(std::move(item));
      }
    }
    items = std::move(left);
  }

  // The ranks -keep-newest gives the configured folder's direct children are offered
  // each child as the listing streams.
  std::expected<void, Stop> listFlat() {
    NewestKept ranking(settings_.keepNewest);
    auto listed = list(folder_, [&](drive::File& file) {
      ranking.Offer(file);
      if (isOld(file)) due_.push_back(keep(std::move(file)));
    });
    if (!listed) return listed;
    keepNewest(due_, std::move(ranking).Ranks());
    return {};
  }

  // What a tree's judgement keeps of a listed folder's items: every folder and each old
  // file, in the order received. A file that is not old is only counted: it costs no
  // memory once its page has been read.
  struct Child {
    DueItem item;
    bool folder = false;
    bool old = false;
  };
  struct Children {
    std::vector<Child> kept;
    int64_t freshFiles = 0;
    int64_t freshBytes = 0;
  };

  void keepChild(drive::File& file, Children& children) const {
    const bool folder = isFolder(file);
    const bool old = isOld(file);
    if (!folder && !old) {
      ++children.freshFiles;
      children.freshBytes = base::SaturatingAdd(children.freshBytes, file.Size);
      return;
    }
    children.kept.push_back({keep(std::move(file)), folder, old});
  }

  // The configured folder's tree, each folder listed completely before its subfolders,
  // which are taken in the order received, each the same way, before the next sibling.
  std::expected<void, Stop> listTree() {
    visited_.insert(folder_);
    NewestKept ranking(settings_.keepNewest);
    Children children;
    auto listed = list(folder_, [&](drive::File& file) {
      ranking.Offer(file);
      keepChild(file, children);
    });
    if (!listed) return listed;
    auto judged = judgeChildren(children, "", 0, std::move(ranking).Ranks());
    if (!judged) return std::unexpected(std::move(judged.error()));
    due_ = std::move(judged->due);
    return {};
  }

  std::expected<Judged, Stop> judgeFolder(const DueItem& folder, const std::string& path,
                                          int level) {
    if (stopping()) return std::unexpected(stoppingNow());
    Children children;
    auto listed = list(folder.fileId, [&](drive::File& file) { keepChild(file, children); });
    if (!listed && keepsGoingPast(listed.error())) {
      observer_.SubfolderNotListed(folder_, path, listed.error().error);
      Judged keptWhole;
      keptWhole.allOld = false;
      return keptWhole;
    }
    if (!listed) {
      listed.error().error.text =
          "subfolder " + console::Quote(path) + ": " + listed.error().error.text;
      return std::unexpected(std::move(listed.error()));
    }
    return judgeChildren(children, path + "/", level, {});
  }

  // Judges the children of a folder at `level` (0: the configured folder) whose path,
  // with its "/", is `prefix`. Only the configured folder's children have `ranks`.
  std::expected<Judged, Stop> judgeChildren(Children& children, const std::string& prefix,
                                            int level,
                                            const std::map<std::string, int64_t>& ranks) {
    Judged judged;
    judged.allOld = children.freshFiles == 0;
    judged.items = children.freshFiles;
    judged.bytes = children.freshBytes;
    for (auto& [item, folder, old] : children.kept) {
      judged.items = base::SaturatingAdd(judged.items, 1);
      const std::string path = prefix + item.name;
      const auto rank = ranks.find(item.fileId);
      const bool keptByRank = rank != ranks.end();
      if (!folder) {
        // An old file: one not old was only counted.
        judged.bytes = base::SaturatingAdd(judged.bytes, item.size);
        item.path = path;
        if (keptByRank) {
          judged.allOld = false;
          kept_.emplace_back(std::move(item), rank->second);
        } else {
          judged.due.push_back(std::move(item));
        }
        continue;
      }
      std::string reason;
      if (level + 1 > kMaxDepth) {
        reason = "more than " + std::to_string(kMaxDepth) + " levels below it";
      } else if (!visited_.insert(item.fileId).second) {
        reason = "met before in this tree";
      }
      if (!reason.empty()) {
        judged.allOld = false;
        observer_.SubfolderKept(folder_, path, reason);
        continue;
      }
      auto inside = judgeFolder(item, path, level + 1);
      if (!inside) return inside;
      judged.items = base::SaturatingAdd(judged.items, inside->items);
      judged.bytes = base::SaturatingAdd(judged.bytes, inside->bytes);
      if (old && inside->allOld) {
        item.path = path + "/";
        item.size = inside->bytes;
        item.items = base::SaturatingAdd(inside->items, 1);
        if (!keptByRank) {
          judged.due.push_back(std::move(item));
          continue;
        }
        kept_.emplace_back(std::move(item), rank->second);
      }
      // The folder stays, so only what it holds can go.
      judged.allOld = false;
      std::ranges::move(inside->due, std::back_inserter(judged.due));
    }
    return judged;
  }

  std::expected<void, Stop> deleteDue(Tally& tally) {
    const int64_t count = static_cast<int64_t>(due_.size());
    for (int64_t k = 0; k < count; ++k) {
      const DueItem& item = due_[static_cast<size_t>(k)];
      if (!options_.dryRun) service_.AwaitTurn();
      if (stopping()) return std::unexpected(stoppingNow());
      if (!options_.dryRun) {
        if (auto ready = observer_.ReadyToDelete(); !ready) {
          return std::unexpected(Stop{"", ready.error()});
        }
      }
      observer_.ItemDue(folder_, item, k + 1, count);
      tally.items = base::SaturatingAdd(tally.items, Weight(item));
      tally.bytes = base::SaturatingAdd(tally.bytes, item.size);
      if (options_.dryRun) {
        observer_.ItemDone(folder_, item, Outcome::kWouldDelete, {});
        continue;
      }
      if (auto deleted = service_.Delete(item.driveId, item.fileId); deleted.error) {
        if (stopping() && !deleted.answered) {
          observer_.ItemAbandoned(folder_, item, deleted.error->text);
          return std::unexpected(Stop{"", std::move(*deleted.error), true});
        }
        if (deleted.stopsRun) return std::unexpected(Stop{"", std::move(*deleted.error)});
        ++tally.refused;
        observer_.ItemDone(folder_, item, Outcome::kRefused, deleted.error->text);
      } else {
        tally.deleted = base::SaturatingAdd(tally.deleted, Weight(item));
        tally.deletedBytes = base::SaturatingAdd(tally.deletedBytes, item.size);
        observer_.ItemDone(folder_, item,
                           deleted.goneOnRetry ? Outcome::kGoneOnRetry : Outcome::kDeleted, {});
      }
    }
    return {};
  }

  Drive& service_;
  const std::string& folder_;
  const Options& options_;
  FolderSettings settings_;
  const civil_time::Time& cutoff_;
  Observer& observer_;
  int64_t pages_ = 0;
  int64_t listed_ = 0;
  // Only the due items (and the tree's folders, while it is judged) outlive their page.
  std::vector<DueItem> due_;
  std::vector<std::pair<DueItem, int64_t>> kept_;
  std::set<std::string> visited_;
};

}  // namespace

bool IsOld(const drive::File& file, const civil_time::Time& cutoff) {
  return (file.CreatedAt && *file.CreatedAt < cutoff) ||
         (file.UpdatedAt && *file.UpdatedAt < cutoff);
}

bool PassesCap(int64_t already, int64_t due, int64_t maxDelete) {
  if (maxDelete < 0) return false;
  // Written so that no sum can overflow: `already` never exceeds the cap by itself.
  return already > maxDelete || due > maxDelete - already;
}

FolderSettings SettingsFor(const Options& options, const std::string& folder) {
  if (auto rule = options.rules.find(folder); rule != options.rules.end()) return rule->second;
  return options.folder;
}

std::expected<Tally, Stop> Run(Drive& service, const std::vector<std::string>& folderIds,
                               const Options& options, const When& when, Observer& observer) {
  Tally tally;
  for (const auto& folder : folderIds) {
    const FolderSettings settings = SettingsFor(options, folder);
    const civil_time::Time cutoff = civil_time::Cutoff(when.now(), settings.days, when.zone);
    FolderPass pass(service, folder, options, settings, cutoff, observer);
    if (auto s = pass.Run(tally); !s) return std::unexpected(std::move(s.error()));
  }
  return tally;
}

}  // namespace clean
