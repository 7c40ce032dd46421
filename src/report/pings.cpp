/*
 * Sends the start ping, collects warnings as they come, and sends them with the summary in the end
 * ping.
 */
#include "report/pings.h"

#include <utility>

#include "console/output.h"
#include "report/console_report.h"

namespace report {

void Pings::RunStarted(const run::RunStart& start) {
  // Kept for Closed, which picks the summary's wording by it.
  dryRun_ = start.dryRun;
  if (auto pinged = pinger_.Start(); !pinged) {
    console::PrintErrorLine("ping: " + pinged.error().text);
  }
}

// Copied, since the view need not outlive this call.
void Pings::Warned(std::string_view text) { warnings_.emplace_back(text); }

void Pings::Closed(const run::RunClose& close) {
  std::string text =
      dryRun_ ? DryRunSummary(close.tally) : RunSummary(close.tally, elapsedSeconds_());
  text += '\n';
  for (const auto& warning : warnings_) text += "warning: " + warning + "\n";
  if (!close.stopText.empty()) {
    // Adds a line feed where the stop's text lacks one.
    text += close.stopText + (close.stopText.ends_with('\n') ? "" : "\n");
  }
  if (auto pinged = pinger_.End(close.exitStatus, text); !pinged) {
    console::PrintErrorLine("ping: " + pinged.error().text);
  }
}

}  // namespace report
