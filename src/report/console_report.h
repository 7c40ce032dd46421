// Room report/: the outputs of a run, each one observer of its events (run/events.h):
// the console's below and the closing lines of -plan and -apply (report/plan_lines.h), the
// audit log (report/audit_log.h, read back for -restore by report/audit_log_reader.h), the
// metrics file (report/metrics.h) and the pings (report/pings.h). It formats every line a
// run prints about its cleaning; it decides nothing about the run and never calls the drive
// service. It depends on run/ (the events and their records), console/, http/ (for the
// pings), json/, config/ (the description of a folder's settings), civil_time/ and base/;
// it sits beside clean/, not above it: the cleaning and the outputs meet only in run/.
//
// The observers that tell a run's story on the console: the report line per due item on
// standard output, the status line and the closing summary on a terminal, the warnings,
// and a dry run's summary. app/ chooses which of them a run has.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "run/events.h"

namespace report {

using run::DueItem;
using run::ItemOutcome;
using run::Observer;
using run::Tally;

// "created\tsize\tname" (printed with a line feed), the size right-aligned in 15 columns.
std::string ReportLine(const DueItem& item);
// The warning for a folder left alone because of the cap (without "warning: ").
std::string CapWarning(std::string_view folder, int64_t due, int64_t maxDelete);
// -keep-going: a folder whose listing failed.
std::string NotListedWarning(std::string_view folder, std::string_view error);
// The warning for a deletion the service refused, `error` its cause.
std::string RefusalWarning(const DueItem& item, std::string_view error);
// -deep: a folder at `path` below `folder` was not entered, so it is kept whole.
std::string KeptWholeWarning(std::string_view folder, std::string_view path,
                             std::string_view reason);
// -batch: the first batch was answered `error` (404, 405 or 400).
std::string NoBatchWarning(std::string_view error);
// -restore: an item that could not be put back, `error` the cause.
std::string RestoreRefusalWarning(const DueItem& item, std::string_view error);
// The line a dry run ends with on standard error, beginning "dry run: ".
std::string DryRunSummary(const Tally& tally);

// A size in binary units for people: "1 byte", "512 bytes", then one decimal of the
// largest unit that keeps the number below 1024 ("10.0 KiB", "700.0 MiB", "1.2 GiB"),
// rounded half up. Negative sizes (never sent by the service) read as 0 bytes.
std::string SizeText(int64_t bytes);
// The line a real run ends with on a terminal: "deleted N items (SIZE) in M:SS" (with
// -trash, "moved N items (SIZE) to the recycle bin in M:SS" and that they still use the
// drive's space; with -restore, "restored N items (SIZE) from the recycle bin in M:SS"),
// then "; K refused" and "; F folders left alone" when those are not zero.
std::string RunSummary(const Tally& tally, int64_t seconds);

// One report line per due item, before its deletion is asked for.
class ReportLines : public Observer {
 public:
  void ItemDue(std::string_view folder, const DueItem& item, int64_t index, int64_t count) override;
};

// What the run is doing, on the terminal's status line (console/status_line.h).
class StatusReport : public Observer {
 public:
  explicit StatusReport(bool dryRun) : dryRun_(dryRun) {}
  void ListingStarted(std::string_view folder) override;
  void PageListed(std::string_view folder, int64_t pages, int64_t items) override;
  void ItemDue(std::string_view folder, const DueItem& item, int64_t index, int64_t count) override;
  void FolderDone(std::string_view folder) override;

 private:
  bool dryRun_;
};

// Each warning, as "warning: " and its text on standard error.
class WarningLines : public Observer {
 public:
  void Warned(std::string_view text) override;
};

// After "Done!", what a real run would have deleted.
class DryRunSummaryLine : public Observer {
 public:
  void RunEnded(const Tally& tally) override;
};

// After "Done!" of a real run watched on a terminal, what it did and how long it took.
class RunSummaryLine : public Observer {
 public:
  // `elapsedSeconds` gives the run's duration so far when the run ends.
  explicit RunSummaryLine(std::function<int64_t()> elapsedSeconds)
      : elapsedSeconds_(std::move(elapsedSeconds)) {}
  void RunEnded(const Tally& tally) override;

 private:
  std::function<int64_t()> elapsedSeconds_;
};

}  // namespace report
