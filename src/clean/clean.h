// Room clean/: the cleaning stage of a run. For each listed folder it deletes the direct
// children that were created or updated before the cutoff, never visiting a child
// folder's contents (or, with -deep, judges a folder by its whole tree), and lists a
// folder completely before it deletes anything from it. What is due in one folder is
// clean/selection.h's; this file runs the folders in order, applies the cap and hands the
// removals to the one sender (clean/batch.h). It always works on the drive itself: -apply
// only watches the listing and filters what is due (Options::pageListed and admit).
// Two safety rails sit here: a dry run that deletes nothing, and a cap on the deletions
// of one run that leaves whole folders alone. The stage tells what happens to an Observer
// (run/events.h) and prints nothing itself; the outputs are report/'s. Its failures go
// back to its caller, app/, as a Halt.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "civil_time/local_time.h"
#include "civil_time/time.h"
#include "clean/drive_items.h"
#include "clean/run_names.h"
#include "clean/selection.h"
#include "drive/file_list.h"

namespace clean {

// -apply: what a folder's judgement leaves to a plan (clean/plan_apply.h).
struct Admitted {
  // The plan's items of the folder that are not deleted, as planned, and why.
  std::vector<std::pair<DueItem, Skip>> skipped;
  // The folder's due items the plan does not name, which are not deleted either.
  int64_t unplanned = 0;
};

struct Options {
  // Every setting of a folder without a rule of its own.
  FolderSettings folder = {};
  // The folders whose rule sets their own settings.
  std::map<std::string, FolderSettings> rules = {};
  // List and report as a real run would, but send no deletion.
  bool dryRun = false;
  // The most items one run may delete (or, in a dry run, count); negative: no limit.
  int64_t maxDelete = -1;
  // A folder whose listing fails is left alone (FolderNotListed) and the run goes on; with
  // -deep, a subfolder whose listing fails is kept whole (SubfolderNotListed) and the rest
  // of its tree is cleaned.
  bool keepGoing = false;
  // Items a deletion request carries (1 to drive::kMaxBatch); 0: one item a request, at
  // its own address.
  int64_t batch = 0;
  // More requests for a batch item whose reply left it out (-retries).
  int64_t retries = 0;
  // True once the run must stop: asked before each folder, before each due item of a dry
  // run, and after each wait for a request's turn, so that no item is reported whose
  // request will not be sent. Unset: never.
  std::function<bool()> stopping = nullptr;
  // -apply: given each folder's due items once they are judged, keeps those that may go
  // and says what became of the rest. Unset: every due item may go. Set, the items it keeps
  // of a folder the cap leaves alone are skipped (Skip::kOverCap).
  std::function<Admitted(std::string_view folder, std::vector<DueItem>& due)> admit = nullptr;
  // -apply: shown each page of every listing (with -deep, the subfolders' too) before the
  // judgement reads it. Unset: nobody watches.
  std::function<void(const std::vector<std::optional<drive::File>>& page)> pageListed = nullptr;
};

// When the run is and where: each folder's cutoff is fixed from `now()` as its pass
// begins, counted in calendar days of `zone`.
struct When {
  std::function<civil_time::Time()> now;
  const civil_time::Zone& zone;
};

// Cleans `folderIds` in order and returns what was done. Stops at the first listing that
// fails, before a deletion an observer is not ready for, and after a deletion whose
// failure stops the run.
std::expected<Tally, Halt> CleanFolders(DriveItems& service,
                                        const std::vector<std::string>& folderIds,
                                        const Options& options, const When& when,
                                        Observer& observer);

// The settings `folder`'s pass uses.
FolderSettings SettingsFor(const Options& options, const std::string& folder);

// Whether deleting `due` more items after `already` would pass `maxDelete` (negative:
// no limit, never passed).
bool PassesCap(int64_t already, int64_t due, int64_t maxDelete);

}  // namespace clean
