// The story of a cleaning run as events. The stage tells an Observer what happens and
// never learns who listens: the report lines, the status line, the warnings and the
// summaries are each one observer, and a new output is one new class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"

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
};

// What the service made of one due item.
enum class Outcome {
  kDeleted,
  kRefused,      // the deletion failed; the run goes on
  kWouldDelete,  // a dry run: nothing was sent
};

// A folder's counts once it is listed.
struct FolderCounts {
  int64_t listed = 0;  // entries of the listing, null ones included
  int64_t due = 0;
  int64_t dueBytes = 0;  // the due items' sizes added up, held at the int64 limits
};

// What a run has done. A refused deletion still counts among `items`: the cap limits
// what the run asks for, and a dry run cannot know what would be refused.
struct Tally {
  int64_t items = 0;  // reported, and so asked for (or in a dry run, would have been)
  int64_t bytes = 0;  // their sizes added up, held at the int64 limits
  int64_t deleted = 0;
  int64_t deletedBytes = 0;
  int64_t refused = 0;
  int64_t leftAlone = 0;  // folders
};

class Observer {
 public:
  virtual ~Observer() = default;

  virtual void ListingStarted(std::string_view /*folder*/) {}
  // After each page, with the pages and items received so far.
  virtual void PageListed(std::string_view /*folder*/, int64_t /*pages*/, int64_t /*items*/) {}
  virtual void FolderListed(std::string_view /*folder*/, const FolderCounts& /*counts*/) {}
  // The cap left the whole folder alone: nothing of it is reported or deleted.
  virtual void FolderLeftAlone(std::string_view /*folder*/, int64_t /*due*/,
                               int64_t /*maxDelete*/) {}
  // Item `index` (from 1) of the folder's `count` due items; in a real run its deletion
  // request follows.
  virtual void ItemDue(std::string_view /*folder*/, const DueItem& /*item*/, int64_t /*index*/,
                       int64_t /*count*/) {}
  // The answer for a due item. `error` is the refusal's cause, empty otherwise.
  virtual void ItemDone(std::string_view /*folder*/, const DueItem& /*item*/, Outcome /*outcome*/,
                        std::string_view /*error*/) {}
  // The folder's pass is over, whatever happened in it (not after a failed listing).
  virtual void FolderDone(std::string_view /*folder*/) {}
  // After "Done!".
  virtual void RunEnded(const Tally& /*tally*/) {}

  // Asked before every deletion: an output that must record each deletion (an audit
  // log) says no once it cannot, and the run stops rather than delete unrecorded.
  virtual base::Status ReadyToDelete() { return {}; }
};

// Hands every event to each of several observers, in the order they were added.
class Observers : public Observer {
 public:
  // `observer` must outlive this.
  void Add(Observer& observer) { list_.push_back(&observer); }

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
  void ItemDone(std::string_view folder, const DueItem& item, Outcome outcome,
                std::string_view error) override {
    for (auto* o : list_) o->ItemDone(folder, item, outcome, error);
  }
  void FolderDone(std::string_view folder) override {
    for (auto* o : list_) o->FolderDone(folder);
  }
  void RunEnded(const Tally& tally) override {
    for (auto* o : list_) o->RunEnded(tally);
  }
  base::Status ReadyToDelete() override {
    for (auto* o : list_) {
      if (auto ready = o->ReadyToDelete(); !ready) return ready;
    }
    return {};
  }

 private:
  std::vector<Observer*> list_;
};

}  // namespace clean
