#include "report/verbose.h"

#include <utility>

#include "console/output.h"
#include "base/quote.h"
#include "report/console_report.h"

namespace report {

std::string SettingsText(const clean::FolderSettings& settings) {
  return "days=" + std::to_string(settings.days) +
         " keep-newest=" + std::to_string(settings.keepNewest) +
         " deep=" + (settings.deep ? "yes" : "no");
}

void VerboseLines::RunStarted(const run::RunStart& start) {
  console::PrintErrorLine("drive-sweep " + start.version + " run " + runId_ + " started " +
                          started_.Rfc3339(0));
}

void VerboseLines::PassStarted(std::string_view folder, const clean::FolderSettings& settings,
                               const civil_time::Time& cutoff) {
  console::PrintErrorLine("folder " + base::Quote(folder) + ": " + SettingsText(settings) +
                          ", cutoff " + cutoff.Rfc3339(0));
}

void VerboseLines::FolderListed(std::string_view folder, const clean::FolderCounts& counts) {
  console::PrintErrorLine("folder " + base::Quote(folder) + ": listed " +
                          std::to_string(counts.listed) + ", due " + std::to_string(counts.due) +
                          " (" + SizeText(counts.dueBytes) + ")");
}

}  // namespace report
