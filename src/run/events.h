// The story of a run as events, and what they speak of. The cleaning (clean/) tells what
// happens in it and app/ tells the rest (the start, each warning, a stop, the end, a
// restore); neither learns who listens: the report lines, the status line, the warnings,
// the summaries, the audit log, the metrics file and the pings are each one observer
// (report/), and a new output is one new class. A new event is one line of
// run/events.def and the call where it happens.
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

namespace run {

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
  config::FolderSettings settings;
};

// What an observer does with an event it has no use for: nothing.
template <class... Heard>
constexpr void PassOver(const Heard&... /*heard*/) {}

class Observer {
 public:
  virtual ~Observer() = default;

  // NOLINTBEGIN(bugprone-macro-parentheses): a parameter list is not an expression.
#define RUN_EVENT(name, parameters, arguments) \
  virtual void name parameters { PassOver arguments; }
#include "run/events.def"
#undef RUN_EVENT
  // NOLINTEND(bugprone-macro-parentheses)

  // Then, after RunEnded: what was written must reach the disk. A failure (or an earlier
  // one that was never told) comes back and becomes a warning, before the exit status is
  // fixed.
  virtual base::Status Flush() { return {}; }
  // The last event of a run that got to its end, with its final exit status. An output
  // that cannot record it (having recorded everything before) takes back what it wrote of
  // it and says why, and the run warns and ends with status 1, so that no record of the end
  // contradicts the exit status.
  virtual base::Status Ended(const RunEnd& /*end*/) { return {}; }
  // Asked before every removal: an output that must record each one (an audit log) says
  // no once it cannot, and the run stops rather than remove unrecorded.
  virtual base::Status ReadyToDelete() { return {}; }
};

// Hands every event to each of several observers, in the order they were added.
class Observers : public Observer {
 public:
  // `observer` must outlive this.
  void Add(Observer& observer) { list_.push_back(&observer); }

  // NOLINTBEGIN(bugprone-macro-parentheses): a parameter list is not an expression.
#define RUN_EVENT(name, parameters, arguments) \
  void name parameters override {              \
    for (auto* o : list_) o->name arguments;   \
  }
#include "run/events.def"
#undef RUN_EVENT
  // NOLINTEND(bugprone-macro-parentheses)

  // Every observer is asked; the first failure is the answer.
  base::Status Flush() override {
    base::Status result;
    for (auto* o : list_) {
      if (auto flushed = o->Flush(); !flushed && result) result = std::move(flushed);
    }
    return result;
  }
  base::Status Ended(const RunEnd& end) override {
    base::Status result;
    for (auto* o : list_) {
      if (auto ended = o->Ended(end); !ended && result) result = std::move(ended);
    }
    return result;
  }
  // The first refusal is the answer, and the observers after it are not asked.
  base::Status ReadyToDelete() override {
    for (auto* o : list_) {
      if (auto ready = o->ReadyToDelete(); !ready) return ready;
    }
    return {};
  }

 private:
  std::vector<Observer*> list_;
};

}  // namespace run
