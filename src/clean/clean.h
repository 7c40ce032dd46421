// The cleaning stage of a run: for each listed folder, delete the direct children that
// were created or updated before the cutoff, with one report line per deleted item. It
// never visits the contents of a child folder, and lists a folder completely before it
// deletes anything from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/client.h"
#include "util/time.h"

namespace clean {

// Prints "Get Files...", cleans every folder named in "temp_transfer_folder_id.txt" of the
// client's configuration directory, in file order, and prints "Done!". A listing failure
// is a fatal stop.
void Run(sdk::AliyunDrive& client, int64_t days);

// One folder's pass with a cutoff `days` calendar days before now in the local zone.
void Process(sdk::AliyunDrive& client, const std::string& folder, int64_t days);

// Commas and line breaks both separate IDs; pieces are kept as they are, empty ones too.
std::vector<std::string> SplitFolderList(std::string_view text);

// An item is old when either of its times is strictly before `cutoff`; a time the service
// did not send never makes it old.
bool IsOld(const sdk::File& file, const util::Time& cutoff);

// "created\tsize\tname" (printed with a line feed), the size right-aligned in 15 columns.
std::string ReportLine(const sdk::File& file);

}  // namespace clean
