/*
 * Cleans the configured folders one after another. For each it works out the settings and the
 * cutoff, selects what is due, lets `admit` hold items back, checks the whole folder against the
 * cap, and then either reports what would go or hands the items to SendInBatches. One Tally and
 * one BatchAddress run through all the folders, so the cap counts what earlier folders asked for
 * and a missing batch address is learnt once. A Halt ends the run and carries the tally reached so
 * far.
 */
#include "clean/clean.h"

#include <utility>

#include "base/int_math.h"
#include "clean/batch.h"

namespace clean {
namespace {

// One configured folder's pass: what is due in it (clean/selection.h), the cap, then its
// deletions.
class FolderPass {
 public:
  // All but the settings are kept as references, so the arguments must outlive the pass;
  // CleanFolders builds one pass per folder and drops it in the same turn of its loop.
  FolderPass(DriveItems& service, const std::string& folder, const Options& options,
             FolderSettings settings, const civil_time::Time& cutoff, Observer& observer,
             BatchAddress& batchAddress)
      : service_(service),
        folder_(folder),
        options_(options),
        settings_(std::move(settings)),
        cutoff_(cutoff),
        observer_(observer),
        batchAddress_(batchAddress) {}

  // Succeeds for a folder left alone as well, so the caller goes on to the next; a Halt ends the
  // run. `tally` is changed in place and keeps what was counted before a halt.
  std::expected<void, Halt> Clean(Tally& tally) {
    if (stopping()) return std::unexpected(HaltForStop());
    observer_.PassStarted(folder_, settings_, cutoff_);
    observer_.ListingStarted(folder_);
    const SelectionContext context{
        [this](const std::string& folderId, const drive::PageVisitor& onPage) {
          if (!options_.pageListed) return service_.List(folderId, onPage);
          return service_.List(folderId, [&](std::vector<std::optional<drive::File>>& items,
                                             int64_t pages, int64_t soFar) {
            options_.pageListed(items);
            onPage(items, pages, soFar);
          });
        },
        observer_, options_.stopping, options_.keepGoing};
    auto selected = SelectDue(folder_, settings_, cutoff_, context);
    if (!selected) {
      // A stop goes ahead of -keep-going: if the failure was itself a stop, or one was asked for
      // meanwhile, the run ends as stopping.
      if (selected.error().stopping || stopping()) {
        return std::unexpected(Halt{folder_, std::move(selected.error().error), true});
      }
      if (!keepsGoingPast(selected.error())) {
        return std::unexpected(Halt{folder_, selected.error().error});
      }
      ++tally.leftAlone;
      observer_.FolderNotListed(folder_, selected.error().error);
      return {};
    }
    // Held until FolderListed has been told, so the observer hears the folder's counts before its
    // single items.
    std::vector<std::pair<DueItem, Skip>> skipped;
    if (options_.admit) {
      auto admitted = options_.admit(folder_, selected->due);
      tally.skipped += static_cast<int64_t>(admitted.skipped.size());
      tally.unplanned = base::SaturatingAdd(tally.unplanned, admitted.unplanned);
      skipped = std::move(admitted.skipped);
    }
    FolderCounts counts;
    counts.listed = selected->listed;
    counts.due = static_cast<int64_t>(selected->due.size());
    int64_t weight = 0;
    for (const auto& item : selected->due) {
      counts.dueBytes = base::SaturatingAdd(counts.dueBytes, item.size);
      // Saturates, since a sum wrapped to a negative number would slip under the cap.
      weight = base::SaturatingAdd(weight, Weight(item));
    }
    counts.cutoff = cutoff_;
    counts.settings = settings_;
    observer_.FolderListed(folder_, counts);
    for (const auto& [item, why] : selected->spared) observer_.ItemSpared(folder_, item, why);
    for (const auto& [item, why] : skipped) observer_.ItemSkipped(folder_, item, why);
    // All or nothing for the folder. With a cap of 100 and 80 asked for so far, a folder weighing
    // 30 is left alone and the count stays at 80, so a later one weighing 15 still goes. A weight
    // of 0 skips the check, as there is nothing to hold back.
    if (weight > 0 && PassesCap(tally.items, weight, options_.maxDelete)) {
      ++tally.leftAlone;
      observer_.FolderLeftAlone(folder_, weight, options_.maxDelete);
      // -apply: what the plan named and the cap held back was reviewed and is not deleted,
      // so each item says why, as the plan's other items do.
      if (options_.admit) {
        for (const auto& item : selected->due) observer_.ItemSkipped(folder_, item, Skip::kOverCap);
        tally.skipped += static_cast<int64_t>(selected->due.size());
      }
      observer_.FolderDone(folder_);
      return {};
    }
    if (auto deleted = deleteDue(selected->due, tally); !deleted) return deleted;
    observer_.FolderDone(folder_);
    return {};
  }

 private:
  bool stopping() const { return options_.stopping && options_.stopping(); }
  // -keep-going: a configured folder whose listing failed is left alone, and the next one
  // is cleaned (a subfolder's is the selection's to pass). Not when the run is stopping, or
  // can go on no further.
  bool keepsGoingPast(const Halt& failure) const {
    return options_.keepGoing && !failure.stopping && !failure.stopsRun && !stopping();
  }

  // A dry run counts through the same counted() as a real one, so the cap works on the same
  // weights, but the deleted totals are not touched.
  std::expected<void, Halt> deleteDue(const std::vector<DueItem>& due, Tally& tally) {
    if (!options_.dryRun) return send(due, tally);
    const int64_t count = static_cast<int64_t>(due.size());
    for (int64_t k = 0; k < count; ++k) {
      if (stopping()) return std::unexpected(HaltForStop());
      const DueItem& item = due[static_cast<size_t>(k)];
      counted(item, k, count, tally);
      observer_.ItemDone(folder_, item, ItemOutcome::kWouldDelete, {});
    }
    return {};
  }

  // Item `k` of `count` is reported and counted as asked for.
  void counted(const DueItem& item, int64_t k, int64_t count, Tally& tally) {
    // `k` counts from 0 and the report from 1. The item is added before its answer is known, so
    // one refused later still uses up the cap.
    observer_.ItemDue(folder_, item, k + 1, count);
    tally.items = base::SaturatingAdd(tally.items, Weight(item));
    tally.bytes = base::SaturatingAdd(tally.bytes, item.size);
  }

  drive::Removal removal() const {
    return settings_.trash ? drive::Removal::kTrash : drive::Removal::kDelete;
  }

  // The service's answer for a due item whose run goes on.
  void answered(const DueItem& item, const ItemAnswer& answer, Tally& tally) {
    if (answer.error) {
      ++tally.refused;
      observer_.ItemDone(folder_, item, ItemOutcome::kRefused, answer.error->text);
      return;
    }
    // An item found gone on a retry is counted as deleted too; the trashed totals below are a part
    // of these, not an addition.
    tally.deleted = base::SaturatingAdd(tally.deleted, Weight(item));
    tally.deletedBytes = base::SaturatingAdd(tally.deletedBytes, item.size);
    if (settings_.trash) {
      tally.trashed = base::SaturatingAdd(tally.trashed, Weight(item));
      tally.trashedBytes = base::SaturatingAdd(tally.trashedBytes, item.size);
    }
    if (!answer.asyncTaskId.empty()) {
      observer_.ItemInBackground(folder_, item, answer.asyncTaskId);
    }
    observer_.ItemDone(folder_, item,
                       answer.goneOnRetry ? ItemOutcome::kGoneOnRetry : ItemOutcome::kDeleted, {});
  }

  // The removals go through the one sender (clean/batch.h), alone or in batches, which
  // waits for each request's turn before its items are reported.
  std::expected<void, Halt> send(const std::vector<DueItem>& due, Tally& tally) {
    const int64_t count = static_cast<int64_t>(due.size());
    BatchHooks hooks;
    // The sender knows items by index alone, so `due` must keep its order and size until it
    // returns.
    hooks.target = [&due](size_t k) { return drive::FileRef{due[k].driveId, due[k].fileId}; };
    hooks.stopping = [this] { return stopping(); };
    hooks.ready = [this] { return observer_.ReadyToDelete(); };
    hooks.due = [&](size_t k) { counted(due[k], static_cast<int64_t>(k), count, tally); };
    hooks.done = [&](size_t k, const ItemAnswer& answer) { answered(due[k], answer, tally); };
    // An abandoned item stays in tally.items but enters neither the deleted nor the refused count.
    hooks.abandoned = [this, &due](size_t k, std::string_view error) {
      observer_.ItemAbandoned(folder_, due[k], error);
    };
    hooks.noBatchAddress = [this](std::string_view error) { observer_.NoBatchAddress(error); };
    return SendInBatches(service_, removal(), due.size(), options_.batch, options_.retries,
                         batchAddress_, hooks);
  }

  DriveItems& service_;
  const std::string& folder_;
  const Options& options_;
  FolderSettings settings_;
  const civil_time::Time& cutoff_;
  Observer& observer_;
  BatchAddress& batchAddress_;
};

}  // namespace

bool PassesCap(int64_t already, int64_t due, int64_t maxDelete) {
  // A negative cap means none. Otherwise reaching it is allowed and passing it is not: with 80
  // already and a cap of 100, 20 fits and 21 does not.
  if (maxDelete < 0) return false;
  // Written so that no sum can overflow: `already` never exceeds the cap by itself.
  return already > maxDelete || due > maxDelete - already;
}

FolderSettings SettingsFor(const Options& options, const std::string& folder) {
  // A folder's rule replaces the general settings as a whole; nothing is merged in from
  // options.folder.
  if (auto rule = options.rules.find(folder); rule != options.rules.end()) return rule->second;
  return options.folder;
}

std::expected<Tally, Halt> CleanFolders(DriveItems& service,
                                        const std::vector<std::string>& folderIds,
                                        const Options& options, const When& when,
                                        Observer& observer) {
  Tally tally;
  // Whether the service has the batch address is learnt once a run.
  BatchAddress batchAddress = BatchAddress::kUntried;
  for (const auto& folder : folderIds) {
    const FolderSettings settings = SettingsFor(options, folder);
    // A fixed cutoff wins over the number of days; without one the clock is read anew for each
    // folder.
    const civil_time::Time cutoff = settings.cutoff
                                        ? *settings.cutoff
                                        : civil_time::Cutoff(when.now(), settings.days, when.zone);
    FolderPass pass(service, folder, options, settings, cutoff, observer, batchAddress);
    if (auto passed = pass.Clean(tally); !passed) {
      // Clean counted into the shared tally, so it is copied into the Halt here to show the caller
      // how far the run got.
      passed.error().tally = tally;
      return std::unexpected(std::move(passed.error()));
    }
  }
  return tally;
}

}  // namespace clean
