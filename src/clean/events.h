// The story of a run as events. The cleaning tells an Observer what happens in it and
// app/ tells the rest (the start, each warning, a stop, the end; their records are
// run/records.h); neither learns who listens: the report lines, the status line, the
// warnings, the summaries, the audit log, the metrics file and the pings are each one
// observer (report/), and a new output is one new class. A new event is
// a virtual here with an empty default, one forwarding line in Observers, and the call
// where it happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"
#include "config/folder_settings.h"
#include "run/records.h"

namespace clean {

// What the run keeps of an item that is due, and nothing more: an item that is not due
// costs no memory once its page has been read.
struct DueItem {
  std::string driveId;
  std::string fileId;
  std::string name;
  std::string type;
  int64_t size = 0;
  // As the service sent them, offset included; empty when it sent none.
  std::optional<civil_time::Time> createdAt;
  std::optional<civil_time::Time> updatedAt;
  // -deep: where the item is below its configured folder, names joined by "/" as received;
  // a folder deleted whole ends in "/". Empty otherwise.
  std::string path;
  // A folder deleted whole (-deep): the items it holds, itself included, and `size` is
  // the total size of its files. 0 for anything else.
  int64_t items = 0;
};

// What one deletion of `item` removes, as the cap and the tally count it.
inline int64_t Weight(const DueItem& item) { return item.items > 0 ? item.items : 1; }
// The name a person reads for `item`: its path below the configured folder, if it has one.
inline const std::string& ShownName(const DueItem& item) {
  return item.path.empty() ? item.name : item.path;
}

// How one configured folder is cleaned: the command line's values, or its rule's.
using config::FolderSettings;

// Why an item that was old is spared.
struct Spared {
  enum class Reason : unsigned char {
    kNewest,     // one of the -keep-newest newest; `rank` says which, from 1
    kProtected,  // its name or path matches `pattern`
    kMarker,     // -deep: it is in, or is, a folder that holds the keep marker
  };
  Reason reason = Reason::kNewest;
  int64_t rank = 0;
  std::string pattern;
};

// The words the audit log and the console use for a reason.
inline std::string_view SpareWord(Spared::Reason reason) {
  static constexpr std::string_view kWords[] = {"newest", "protected", "marker"};
  return kWords[static_cast<size_t>(reason)];
}

// Why an item a plan names was not deleted when the plan was applied.
enum class Skip : unsigned char {
  kGone,         // the folder's listing no longer holds it
  kChanged,      // its update time or size (a folder's: items or bytes) is not the planned one
  kNoLongerDue,  // it is as planned, but not due under the plan's settings
  kOverCap,      // it is as planned and due, but -max-delete left its folder alone
};

inline constexpr std::string_view kSkipWords[] = {"gone", "changed", "no longer due",
                                                  "over the cap"};
inline constexpr size_t kSkipReasons = std::size(kSkipWords);

inline std::string_view SkipWord(Skip why) { return kSkipWords[static_cast<size_t>(why)]; }

// What the service made of one due item (the run's own outcome is app::Outcome).
enum class ItemOutcome {
  kDeleted,
  // Deleted: a later try of the deletion found the item gone, most likely by the doing of
  // an earlier try whose answer was lost or spoilt.
  kGoneOnRetry,
  kRefused,      // the deletion failed; the run goes on
  kWouldDelete,  // a dry run: nothing was sent
};

// A folder's counts once it is listed, with what its pass applies.
struct FolderCounts {
  int64_t listed = 0;    // entries of the listing (with -deep, of the whole tree), nulls included
  int64_t due = 0;       // deletions to ask for
  int64_t dueBytes = 0;  // the due items' sizes added up, held at the int64 limits
  civil_time::Time cutoff;  // this folder's, in the local zone
  FolderSettings settings;
};

// The cleaning counts the run's one tally; the outputs read it from its events.
using run::Tally;

class Observer {
 public:
  virtual ~Observer() = default;

  // The first event of a run (not of -list), once what it reads before it sends (a plan,
  // the audit log of a run to undo) is read.
  virtual void RunStarted(const run::RunStart& /*start*/) {}
  // A failure the run survives but the user must hear about, without "warning: ".
  virtual void Warned(std::string_view /*text*/) {}

  // A configured folder's pass begins, with what it applies; its listing follows.
  virtual void PassStarted(std::string_view /*folder*/, const FolderSettings& /*settings*/,
                           const civil_time::Time& /*cutoff*/) {}
  virtual void ListingStarted(std::string_view /*folder*/) {}
  // After each page, with the pages and items received so far.
  virtual void PageListed(std::string_view /*folder*/, int64_t /*pages*/, int64_t /*items*/) {}
  virtual void FolderListed(std::string_view /*folder*/, const FolderCounts& /*counts*/) {}
  // The cap left the whole folder alone: nothing of it is deleted, and nothing of it is
  // reported but, under -apply, its planned items as skipped (ItemSkipped, after this).
  virtual void FolderLeftAlone(std::string_view /*folder*/, int64_t /*due*/,
                               int64_t /*maxDelete*/) {}
  // Item `index` (from 1) of the folder's `count` due items; in a real run its deletion
  // request follows.
  virtual void ItemDue(std::string_view /*folder*/, const DueItem& /*item*/, int64_t /*index*/,
                       int64_t /*count*/) {}
  // The answer for a due item. `error` is the refusal's cause, empty otherwise.
  virtual void ItemDone(std::string_view /*folder*/, const DueItem& /*item*/,
                        ItemOutcome /*outcome*/, std::string_view /*error*/) {}
  // Told just before ItemDone when the service took the item's removal as a background
  // task, named `taskId`.
  virtual void ItemInBackground(std::string_view /*folder*/, const DueItem& /*item*/,
                                std::string_view /*taskId*/) {}
  // The service has no batch address (`error`, the first batch's answer): the run goes on
  // one item a request.
  virtual void NoBatchAddress(std::string_view /*error*/) {}
  // An item that was old but is not deleted, and `why`. Told after FolderListed, before
  // the deletions.
  virtual void ItemSpared(std::string_view /*folder*/, const DueItem& /*item*/,
                          const Spared& /*why*/) {}
  // -apply: an item the plan names that is not deleted (as the plan recorded it). Told
  // after FolderListed, before the deletions.
  virtual void ItemSkipped(std::string_view /*folder*/, const DueItem& /*item*/, Skip /*why*/) {}
  // -deep: a folder below `folder` at `path` was not entered, so it is kept whole, and so
  // is every folder that holds it; `reason` says why.
  virtual void SubfolderNotEntered(std::string_view /*folder*/, std::string_view /*path*/,
                                   std::string_view /*reason*/) {}
  // -keep-going: the folder's listing failed, so the folder is left alone whole.
  virtual void FolderNotListed(std::string_view /*folder*/, const base::Error& /*error*/) {}
  // -keep-going with -deep: the listing of the folder at `path` below `folder` failed, so
  // it is kept whole, and so is every folder that holds it; the rest is cleaned.
  virtual void SubfolderNotListed(std::string_view /*folder*/, std::string_view /*path*/,
                                  const base::Error& /*error*/) {}
  // The run is stopping and the item's deletion got no answer in time (or failed without
  // one while stopping): whether it was deleted is unknown.
  virtual void ItemAbandoned(std::string_view /*folder*/, const DueItem& /*item*/,
                             std::string_view /*error*/) {}
  // The folder's pass is over, whatever happened in it (not after a failed listing).
  virtual void FolderDone(std::string_view /*folder*/) {}
  // -restore: `item` of `folder`, which the run `fromRun` moved to the recycle bin, was
  // put back; with an `error`, it was not, and that is why.
  virtual void ItemRestored(std::string_view /*folder*/, const DueItem& /*item*/,
                            std::string_view /*fromRun*/, std::string_view /*error*/) {}
  // After "Done!".
  virtual void RunEnded(const Tally& /*tally*/) {}
  // Then: what was written must reach the disk. A failure (or an earlier one that was
  // never told) comes back and becomes a warning, before the exit status is fixed.
  virtual base::Status Flush() { return {}; }
  // The last event of a run that got to its end, with its final exit status. An output
  // that cannot record it (having recorded everything before) takes back what it wrote of
  // it and says why, and the run warns and ends with status 1, so that no record of the end
  // contradicts the exit status.
  virtual base::Status Ended(const run::RunEnd& /*end*/) { return {}; }
  // The last event but one of a run that stops: a fatal stop, or a stop signal.
  virtual void Stopped(const run::RunStop& /*stop*/) {}
  // The very last event of a run (not of -list), whatever its end, once its exit status
  // is final.
  virtual void Closed(const run::RunClose& /*close*/) {}
  virtual void Retried(const run::Retry& /*retry*/) {}

  // Asked before every deletion: an output that must record each deletion (an audit
  // log) says no once it cannot, and the run stops rather than delete unrecorded.
  virtual base::Status ReadyToDelete() { return {}; }
};

// Hands every event to each of several observers, in the order they were added.
class Observers : public Observer {
 public:
  // `observer` must outlive this.
  void Add(Observer& observer) { list_.push_back(&observer); }

  void RunStarted(const run::RunStart& start) override {
    for (auto* o : list_) o->RunStarted(start);
  }
  void Warned(std::string_view text) override {
    for (auto* o : list_) o->Warned(text);
  }
  void PassStarted(std::string_view folder, const FolderSettings& settings,
                   const civil_time::Time& cutoff) override {
    for (auto* o : list_) o->PassStarted(folder, settings, cutoff);
  }
  void ListingStarted(std::string_view folder) override {
    for (auto* o : list_) o->ListingStarted(folder);
  }
  void PageListed(std::string_view folder, int64_t pages, int64_t items) override {
    for (auto* o : list_) o->PageListed(folder, pages, items);
  }
  void FolderListed(std::string_view folder, const FolderCounts& counts) override {
    for (auto* o : list_) o->FolderListed(folder, counts);
  }
  void FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) override {
    for (auto* o : list_) o->FolderLeftAlone(folder, due, maxDelete);
  }
  void ItemDue(std::string_view folder, const DueItem& item, int64_t index,
               int64_t count) override {
    for (auto* o : list_) o->ItemDue(folder, item, index, count);
  }
  void ItemDone(std::string_view folder, const DueItem& item, ItemOutcome outcome,
                std::string_view error) override {
    for (auto* o : list_) o->ItemDone(folder, item, outcome, error);
  }
  void ItemInBackground(std::string_view folder, const DueItem& item,
                        std::string_view taskId) override {
    for (auto* o : list_) o->ItemInBackground(folder, item, taskId);
  }
  void NoBatchAddress(std::string_view error) override {
    for (auto* o : list_) o->NoBatchAddress(error);
  }
  void ItemSpared(std::string_view folder, const DueItem& item, const Spared& why) override {
    for (auto* o : list_) o->ItemSpared(folder, item, why);
  }
  void ItemSkipped(std::string_view folder, const DueItem& item, Skip why) override {
    for (auto* o : list_) o->ItemSkipped(folder, item, why);
  }
  void SubfolderNotEntered(std::string_view folder, std::string_view path,
                           std::string_view reason) override {
    for (auto* o : list_) o->SubfolderNotEntered(folder, path, reason);
  }
  void FolderNotListed(std::string_view folder, const base::Error& error) override {
    for (auto* o : list_) o->FolderNotListed(folder, error);
  }
  void SubfolderNotListed(std::string_view folder, std::string_view path,
                          const base::Error& error) override {
    for (auto* o : list_) o->SubfolderNotListed(folder, path, error);
  }
  void ItemAbandoned(std::string_view folder, const DueItem& item,
                     std::string_view error) override {
    for (auto* o : list_) o->ItemAbandoned(folder, item, error);
  }
  void FolderDone(std::string_view folder) override {
    for (auto* o : list_) o->FolderDone(folder);
  }
  void ItemRestored(std::string_view folder, const DueItem& item, std::string_view fromRun,
                    std::string_view error) override {
    for (auto* o : list_) o->ItemRestored(folder, item, fromRun, error);
  }
  void RunEnded(const Tally& tally) override {
    for (auto* o : list_) o->RunEnded(tally);
  }
  // Every observer is asked; the first failure is the answer.
  base::Status Flush() override { return first(&Observer::Flush); }
  base::Status Ended(const run::RunEnd& end) override {
    base::Status result;
    for (auto* o : list_) {
      if (auto ended = o->Ended(end); !ended && result) result = std::move(ended);
    }
    return result;
  }
  void Stopped(const run::RunStop& stop) override {
    for (auto* o : list_) o->Stopped(stop);
  }
  void Closed(const run::RunClose& close) override {
    for (auto* o : list_) o->Closed(close);
  }
  void Retried(const run::Retry& retry) override {
    for (auto* o : list_) o->Retried(retry);
  }
  base::Status ReadyToDelete() override {
    for (auto* o : list_) {
      if (auto ready = o->ReadyToDelete(); !ready) return ready;
    }
    return {};
  }

 private:
  base::Status first(base::Status (Observer::*event)()) {
    base::Status result;
    for (auto* o : list_) {
      if (auto told = (o->*event)(); !told && result) result = std::move(told);
    }
    return result;
  }

  std::vector<Observer*> list_;
};

}  // namespace clean
