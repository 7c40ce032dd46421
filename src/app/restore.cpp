// -restore RUN_ID: puts back what one earlier run moved to the recycle bin, as its audit
// log (-log) recorded it (report/audit_log_reader.h). It is a run like the others
// (app/command.h): its own start and end lines in that same log, -verbose, the metrics file
// and the pings. The items are read from the log before anything is sent; then the run signs
// in as usual and asks the service to restore each item, in the order the run moved them,
// one a request or in batches (-batch), through the same batches as the cleaning's removals
// (clean/batch.h). It reads neither the folder list's IDs nor the rules file, and deletes
// nothing; with -dry-run it prints what it would put back and sends nothing.
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/command.h"
#include "base/int_math.h"
#include "base/quote.h"
#include "clean/batch.h"
#include "clean/drive_items.h"
#include "console/output.h"
#include "console/status_line.h"
#include "report/audit_log_reader.h"
#include "report/console_report.h"

namespace app {
namespace {

// The service answers 404 for an item no longer in the bin; a refusal's text starts with
// its status, whether it came alone or from a batch.
bool notInBin(const base::Error& error) { return error.text.starts_with("404 "); }

// -restore as a command of the skeleton: the moved items are read before the start, and put
// back once signed in; a dry run only says what it would put back, and needs no service.
class Restoring : public Command {
 public:
  explicit Restoring(const cli::Options& options) : options_(options) {}

  base::Status Prepare(Frame& frame, run::RunStart&) override {
    frame.Progress().stage = "reading the audit log";
    auto moved = report::ReadMovedItems(options_.logPath, options_.restoreRun);
    if (!moved) return std::unexpected(moved.error());
    moved_ = std::move(*moved);
    return {};
  }

  bool SignsIn() const override { return !options_.dryRun; }

  // A restore reads neither the folder list's IDs nor the rules file.
  base::Status Configured(Frame&) override { return {}; }

  std::expected<run::Tally, clean::Halt> Work(Frame& frame) override {
    run::Tally tally;
    if (options_.dryRun) {
      for (const auto& item : moved_) console::PrintLine(report::ReportLine(item.item));
      return tally;
    }
    console::PrintLine("Restore...");

    std::string& stage = frame.Progress().stage;
    run::Observers& observers = frame.Observers();
    const std::string& fromRun = options_.restoreRun;
    clean::BatchHooks hooks;
    hooks.target = [&](size_t k) {
      const auto& item = moved_[k].item;
      return drive::FileRef{item.driveId, item.fileId};
    };
    hooks.stopping = [&frame] { return frame.Stopping().Asked(); };
    hooks.ready = [&observers] { return observers.ReadyToDelete(); };
    hooks.due = [&](size_t k) {
      const auto& item = moved_[k].item;
      console::PrintLine(report::ReportLine(item));
      ++tally.items;
      stage = "restoring " + base::Quote(run::ShownName(item));
    };
    hooks.done = [&](size_t k, const clean::ItemAnswer& answer) {
      const report::MovedItem& item = moved_[k];
      if (!answer.error) {
        observers.ItemRestored(item.folder, item.item, fromRun, {});
        ++tally.restored;
        tally.restoredBytes = base::SaturatingAdd(tally.restoredBytes, item.item.size);
        return;
      }
      observers.ItemRestored(item.folder, item.item, fromRun, answer.error->text);
      if (notInBin(*answer.error)) {
        // An abandoned move that finds nothing in the bin most likely never happened: the
        // item is still where it was, which is what a restore wants.
        if (!item.abandoned) {
          ++tally.refused;
          frame.Warn(report::RestoreRefusalWarning(
              item.item,
              "404 Not Found (the recycle bin was emptied, or it was restored already)"));
        }
        return;
      }
      ++tally.refused;
      frame.Warn(report::RestoreRefusalWarning(item.item, answer.error->text));
    };
    hooks.abandoned = [&](size_t k, std::string_view error) {
      observers.ItemAbandoned(moved_[k].folder, moved_[k].item, error);
    };
    hooks.noBatchAddress = [&](std::string_view error) {
      observers.NoBatchAddress(error);
      frame.Warn(report::NoBatchWarning(error));
    };
    clean::BatchAddress address = clean::BatchAddress::kUntried;
    clean::ServiceItems service(frame.Session().Client());
    auto restored = clean::SendInBatches(service, drive::Removal::kRestore, moved_.size(),
                                         options_.batch, options_.retries, address, hooks);
    if (!restored) {
      restored.error().tally = tally;
      return std::unexpected(std::move(restored.error()));
    }
    return tally;
  }

  void Closing(const run::Tally&) override {}

 private:
  const cli::Options& options_;
  std::vector<report::MovedItem> moved_;
};

}  // namespace

Outcome Restore(const cli::Options& options, Env& env) {
  Restoring restoring(options);
  Frame frame(options, env, Shape::kRestore);
  return frame.Execute(restoring);
}

}  // namespace app
