// The cleaning stage of a run: for each listed folder, delete the direct children that
// were created or updated before the cutoff, with one report line per deleted item. It
// never visits the contents of a child folder, and lists a folder completely before it
// deletes anything from it. Two safety rails sit here: a dry run that deletes nothing,
// and a cap on the deletions of one run that leaves whole folders alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drive/client.h"
#include "civil_time/time.h"

namespace clean {

struct Options {
  // List and report as a real run would, but send no deletion.
  bool dryRun = false;
  // The most items one run may delete (or, in a dry run, count); negative: no limit.
  int64_t maxDelete = -1;
};

// What a run has deleted so far, or in a dry run would have deleted. A deletion the
// service refused still counts: the cap limits what the run asks for, and a dry run
// cannot know what would be refused.
struct Tally {
  int64_t items = 0;
  int64_t bytes = 0;  // the items' sizes added up, held at the int64 limits
};

// Prints "Get Files...", cleans every folder named in "temp_transfer_folder_id.txt" of the
// client's configuration directory, in file order, and prints "Done!"; after a dry run
// also the DryRunSummary on standard error. A listing failure is a fatal stop.
void Run(drive::AliyunDrive& client, int64_t days, const Options& options = {});

// One folder's pass with a cutoff `days` calendar days before now in the local zone.
// When the folder's old items would take `tally` past the cap, nothing of the folder is
// reported or deleted, and a warning says so; otherwise they are added to `tally`.
void Process(drive::AliyunDrive& client, const std::string& folder, int64_t days,
             const Options& options, Tally& tally);

// Whether deleting `due` more items after `already` would pass `maxDelete` (negative:
// no limit, never passed).
bool PassesCap(int64_t already, int64_t due, int64_t maxDelete);

// The warning for a folder left alone because of the cap (without "warning: ").
std::string CapWarning(std::string_view folder, int64_t due, int64_t maxDelete);

// The line a dry run ends with on standard error, beginning "dry run: ".
std::string DryRunSummary(const Tally& tally);

// Commas and line breaks both separate IDs; pieces are kept as they are, empty ones too.
std::vector<std::string> SplitFolderList(std::string_view text);

// An item is old when either of its times is strictly before `cutoff`; a time the service
// did not send never makes it old.
bool IsOld(const drive::File& file, const civil_time::Time& cutoff);

// "created\tsize\tname" (printed with a line feed), the size right-aligned in 15 columns.
std::string ReportLine(const drive::File& file);

}  // namespace clean
