/*
 * Holds a cleaning run to a plan. The plan is indexed by folder with pointers into it, the listed
 * pages leave a record of how its items look now, and the due items of a folder are then matched
 * against both. All pages of a folder must be noted before its due items are filtered, because the
 * filter reads the record and then clears it for the next folder.
 */
#include "clean/plan_apply.h"

#include <utility>

namespace clean {
namespace {

// A folder planned whole carries its items and its files' total in `items` and `size`,
// and the fresh judgement's whole folder does the same, so one comparison serves both.
bool asPlanned(const PlannedItem& planned, const DueItem& now) {
  return now.updatedAt == planned.updatedAt && now.size == planned.size &&
         now.items == planned.items;
}

}  // namespace

PlanApplier::PlanApplier(const Plan& plan) {
  for (const auto& item : plan.items) {
    byFolder_[item.folder].push_back(&item);
    planned_.insert(item.fileId);
  }
}

void PlanApplier::Attach(Options& options) {
  options.pageListed = [this](const std::vector<std::optional<drive::File>>& page) {
    Listed(page);
  };
  options.admit = [this](std::string_view folder, std::vector<DueItem>& due) {
    return Admit(folder, due);
  };
}

void PlanApplier::Listed(const std::vector<std::optional<drive::File>>& page) {
  for (const auto& file : page) {
    // Entries can be empty. Storing only planned IDs bounds the record by the plan, not by the
    // folder.
    if (file && planned_.contains(file->FileId))
      seen_[file->FileId] = {file->UpdatedAt, file->Size};
  }
}

Admitted PlanApplier::Admit(std::string_view folder, std::vector<DueItem>& due) {
  Admitted admitted;
  // For a folder the plan does not name, every due item counts as unplanned and `due` ends empty.
  const auto planned = byFolder_.find(folder);
  std::map<std::string_view, const PlannedItem*> wanted;
  if (planned != byFolder_.end()) {
    for (const PlannedItem* item : planned->second) wanted.emplace(item->fileId, item);
  }
  // Keyed by the plan's own strings, which outlive the due items moved below.
  std::set<std::string_view> admittedIds;
  std::set<std::string_view> changedIds;
  std::vector<DueItem> kept;
  for (auto& item : due) {
    const auto want = wanted.find(item.fileId);
    if (want == wanted.end()) {
      ++admitted.unplanned;
    } else if (asPlanned(*want->second, item)) {
      admittedIds.insert(want->first);
      kept.push_back(std::move(item));
    } else {
      changedIds.insert(want->first);
    }
  }
  if (planned != byFolder_.end()) {
    for (const PlannedItem* item : planned->second) {
      if (admittedIds.contains(item->fileId)) continue;
      const auto seen = seen_.find(item->fileId);
      const bool listed = seen != seen_.end();
      // An item planned at size 1 and now listed at size 2 is changed even if it is not due;
      // listed as planned but not due, it is no longer due; not listed, it is gone. A folder
      // planned whole has its files' total as its size, so the listing's size is not compared for
      // it.
      const bool changed = changedIds.contains(item->fileId) ||
                           (listed && (seen->second.updatedAt != item->updatedAt ||
                                       (item->items == 0 && seen->second.size != item->size)));
      const Skip why = changed ? Skip::kChanged : listed ? Skip::kNoLongerDue : Skip::kGone;
      admitted.skipped.emplace_back(static_cast<const DueItem&>(*item), why);
    }
  }
  due = std::move(kept);
  seen_.clear();
  return admitted;
}

}  // namespace clean
