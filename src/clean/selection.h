// Which items of one configured folder are due: its listing (with -deep, its whole tree's)
// judged against the folder's cutoff, with -keep-newest's spared items set apart. It lists
// through a function and tells only what happens while it lists (pages, subfolders not
// entered); it deletes nothing, applies no cap and knows nothing of other folders.
//
// The words for what happens to an item, used alike across the cleaning:
//   due          old enough, and to be deleted
//   held         kept in memory while a -deep tree is judged (a folder, or an old file)
//   spared       due by its age, but one of the newest -keep-newest keeps, protected by a
//                pattern, or in a folder that holds the keep marker
//   not entered  a -deep subfolder that is not listed (too deep, met before, protected, or
//                in a marked folder), so it and every folder above it stay whole
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"
#include "clean/run_names.h"
#include "drive/failure.h"
#include "drive/file_list.h"

namespace clean {

// With -deep, a folder that directly holds an item of this name stays, with everything
// below it: it is listed, but nothing in it is deleted and its subfolders are not entered.
inline constexpr std::string_view kKeepMarker = ".drive-sweep-keep";

// The most folder levels below a configured folder that -deep enters (its children are
// level 1): a tree deeper than that is no transfer folder anyone meant.
inline constexpr int kMaxDepth = 64;

// Lists every page of `folderId`'s direct children; on failure the pages before the
// failing one have been visited.
using ListFolder =
    std::function<drive::Status(const std::string& folderId, const drive::PageVisitor& onPage)>;

// An old item that is not deleted, and why.
struct SparedItem {
  DueItem item;
  Spared why;
};

// What one configured folder's listing came to.
struct Selection {
  std::vector<DueItem> due;  // in the order they are to be deleted
  std::vector<SparedItem> spared;
  int64_t listed = 0;  // entries listed (with -deep, the whole tree's), nulls included
};

// Why the cleaning halted before its end. In this tree "stop" means a stop signal and
// what it does, and a halt is either of the two ways a run ends early: a fatal failure (a
// folder's listing failed, `folder` naming it; an observer was not ready for a removal, or
// a removal's failure leaves the run nothing to do, `folder` empty) or a stop signal
// noticed (`stopping`; a removal then in flight was told as ItemAbandoned if it failed
// without an answer).
struct Halt {
  std::string folder;
  base::Error error;
  bool stopping = false;
  // What the run had done by then (set by CleanFolders, in clean.h).
  Tally tally = {};
  // The failure leaves the run nothing more to do (drive::Failure::stopsRun), so
  // -keep-going does not go past it.
  bool stopsRun = false;
};

// The halt for a stop signal, wherever the cleaning noticed it.
inline Halt HaltForStop() { return Halt{"", base::Error{"stopping"}, true}; }

// What a selection needs besides the folder: the listing, whom to tell of pages and of
// subfolders not entered or not listed, whether the run must stop (asked before each
// subfolder), and whether a subfolder whose listing fails is kept whole (-keep-going)
// rather than failing the whole folder.
struct SelectionContext {
  ListFolder list;
  Observer& observer;
  std::function<bool()> stopping;
  bool keepGoing = false;
};

// The due items of `folder` under `settings` and `cutoff`. A listing failure (or a stop)
// ends it, with the error naming the subfolder's path when a subfolder failed.
std::expected<Selection, Halt> SelectDue(const std::string& folder, const FolderSettings& settings,
                                         const civil_time::Time& cutoff,
                                         const SelectionContext& context);

// An item is old when either of its times is strictly before `cutoff`; a time the service
// did not send never makes it old.
bool IsOld(const drive::File& file, const civil_time::Time& cutoff);

}  // namespace clean
