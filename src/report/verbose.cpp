/*
 * Prints a run's account to standard error as its events arrive: one line at the start, then one
 * as each folder's pass begins and one after its listing.
 */
#include "report/verbose.h"

#include <utility>

#include "base/quote.h"
#include "config/folder_settings.h"
#include "console/output.h"
#include "report/console_report.h"

namespace report {

void VerboseLines::RunStarted(const run::RunStart& start) {
  // The version comes with the event; the run ID and start time were given to the constructor.
  console::PrintErrorLine("drive-sweep " + start.version + " run " + runId_ + " started " +
                          started_.Rfc3339(0));
}

void VerboseLines::PassStarted(std::string_view folder, const config::FolderSettings& settings,
                               const civil_time::Time& cutoff) {
  console::PrintErrorLine("folder " + base::Quote(folder) + ": " + config::SettingsText(settings) +
                          ", cutoff " + cutoff.Rfc3339(0));
}

void VerboseLines::FolderListed(std::string_view folder, const run::FolderCounts& counts) {
  // SizeText also words the summaries, so sizes read alike in both.
  console::PrintErrorLine("folder " + base::Quote(folder) + ": listed " +
                          std::to_string(counts.listed) + ", due " + std::to_string(counts.due) +
                          " (" + SizeText(counts.dueBytes) + ")");
}

}  // namespace report
