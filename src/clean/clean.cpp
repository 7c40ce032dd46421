#include "clean/clean.h"

#include <utility>

#include "base/int_math.h"

namespace clean {
namespace {

DueItem keep(drive::File&& file) {
  return DueItem{std::move(file.DriveId),
                 std::move(file.FileId),
                 std::move(file.Name),
                 std::move(file.Type),
                 file.Size,
                 file.CreatedAt,
                 file.UpdatedAt};
}

// One folder's pass. Only the due items outlive their page.
std::expected<void, Stop> cleanFolder(Drive& service, const std::string& folder,
                                      const Options& options, const civil_time::Time& cutoff,
                                      Observer& observer, Tally& tally) {
  const auto stopping = [&options] { return options.stopping && options.stopping(); };
  if (stopping()) return std::unexpected(Stop{"", base::Error{"stopping"}, true});
  observer.ListingStarted(folder);
  std::vector<DueItem> due;
  FolderCounts counts;
  auto listed = service.List(
      folder, [&](std::vector<std::optional<drive::File>>& items, int64_t pages, int64_t soFar) {
        for (auto& file : items) {
          // A null element of the listing names nothing that could be deleted.
          if (!file || !IsOld(*file, cutoff)) continue;
          counts.dueBytes = base::SaturatingAdd(counts.dueBytes, file->Size);
          due.push_back(keep(std::move(*file)));
        }
        counts.listed = soFar;
        observer.PageListed(folder, pages, soFar);
      });
  if (!listed) {
    if (stopping()) return std::unexpected(Stop{folder, listed.error(), true});
    if (!options.keepGoing) return std::unexpected(Stop{folder, listed.error()});
    ++tally.leftAlone;
    observer.FolderNotListed(folder, listed.error());
    return {};
  }
  counts.due = static_cast<int64_t>(due.size());
  observer.FolderListed(folder, counts);
  if (counts.due > 0 && PassesCap(tally.items, counts.due, options.maxDelete)) {
    ++tally.leftAlone;
    observer.FolderLeftAlone(folder, counts.due, options.maxDelete);
    observer.FolderDone(folder);
    return {};
  }
  for (int64_t k = 0; k < counts.due; ++k) {
    const DueItem& item = due[static_cast<size_t>(k)];
    if (stopping()) return std::unexpected(Stop{"", base::Error{"stopping"}, true});
    if (!options.dryRun) {
      if (auto ready = observer.ReadyToDelete(); !ready) {
        return std::unexpected(Stop{"", ready.error()});
      }
    }
    observer.ItemDue(folder, item, k + 1, counts.due);
    ++tally.items;
    tally.bytes = base::SaturatingAdd(tally.bytes, item.size);
    if (options.dryRun) {
      observer.ItemDone(folder, item, Outcome::kWouldDelete, {});
      continue;
    }
    if (auto deleted = service.Delete(item.driveId, item.fileId); deleted.error) {
      if (stopping()) {
        observer.ItemAbandoned(folder, item, deleted.error->text);
        return std::unexpected(Stop{"", std::move(*deleted.error), true});
      }
      if (deleted.stopsRun) return std::unexpected(Stop{"", std::move(*deleted.error)});
      ++tally.refused;
      observer.ItemDone(folder, item, Outcome::kRefused, deleted.error->text);
    } else {
      ++tally.deleted;
      tally.deletedBytes = base::SaturatingAdd(tally.deletedBytes, item.size);
      observer.ItemDone(folder, item,
                        deleted.goneOnRetry ? Outcome::kGoneOnRetry : Outcome::kDeleted, {});
    }
  }
  observer.FolderDone(folder);
  return {};
}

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

std::expected<Tally, Stop> Run(Drive& service, const std::vector<std::string>& folderIds,
                               const Options& options, const When& when, Observer& observer) {
  Tally tally;
  for (const auto& folder : folderIds) {
    const civil_time::Time cutoff = civil_time::Cutoff(when.now(), options.days, when.zone);
    if (auto s = cleanFolder(service, folder, options, cutoff, observer, tally); !s) {
      return std::unexpected(std::move(s.error()));
    }
  }
  return tally;
}

}  // namespace clean
