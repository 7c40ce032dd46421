// A run: the cleaning of the configured folders, from the audit log's opening to the
// outputs' last event.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/folder_settings.h"
#include "app/plan_mode.h"
#include "app/session.h"
#include "base/duration.h"
#include "base/quote.h"
#include "base/uuid.h"
#include "civil_time/time.h"
#include "clean/clean.h"
#include "clean/drive.h"
#include "clean/plan_apply.h"
#include "clean/plan_file.h"
#include "config/check.h"
#include "config/folder_rules.h"
#include "console/output.h"
#include "console/status_line.h"
#include "report/audit_log.h"
#include "report/console_report.h"
#include "report/metrics.h"
#include "report/pings.h"
#include "report/verbose.h"
#include "version.h"

namespace app {
namespace {

// The cleaning's events that are warnings: a folder the cap left alone, a refused
// deletion, a folder not listed, a subfolder not entered.
class CleaningWarnings : public clean::Observer {
 public:
  explicit CleaningWarnings(Session& session) : session_(session) {}

  void FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) override {
    session_.Warn(report::CapWarning(folder, due, maxDelete));
  }
  void ItemDone(std::string_view, const clean::DueItem& item, clean::ItemOutcome outcome,
                std::string_view error) override {
    if (outcome == clean::ItemOutcome::kRefused) {
      session_.Warn(report::RefusalWarning(item, error));
    }
  }
  void FolderNotListed(std::string_view folder, const base::Error& error) override {
    session_.Warn(report::NotListedWarning(folder, error.text));
  }
  void SubfolderNotListed(std::string_view folder, std::string_view path,
                          const base::Error& error) override {
    session_.Warn(report::KeptWholeWarning(folder, path, error.text));
  }
  void NoBatchAddress(std::string_view error) override {
    session_.Warn(report::NoBatchWarning(error));
  }
  void SubfolderNotEntered(std::string_view folder, std::string_view path,
                           std::string_view reason) override {
    session_.Warn(report::KeptWholeWarning(folder, path, reason));
  }

 private:
  Session& session_;
};

// Each folder's settings from the command line and folder_rules.txt: a rule's key wins
// over the option. A rule for a folder the run will not clean stops the run: it was
// written to change what is deleted, and without it the run deletes what it meant to keep.
base::Status applyRules(const std::string& dir, const config::Config& config,
                        clean::Options& cleaning) {
  auto rules = config::ReadFolderRules(dir);
  if (!rules) return std::unexpected(rules.error());
  if (auto unlisted = config::UnlistedRules(*rules, config.folderIds); !unlisted.empty()) {
    return base::Fail(std::move(unlisted.front()));
  }
  for (const auto& rule : *rules) cleaning.rules[rule.folderId] = WithRule(cleaning.folder, rule);
  return {};
}

// Whether the metrics file can be written at `path`, found before the token is spent, as
// a bad audit log is.
base::Status checkMetricsFile(const std::string& path) {
  auto usable = config::CheckOutputFile(path, config::Written::kReplaced);
  if (!usable) {
    return base::Fail("cannot write the metrics file " + base::Quote(path) + ": " +
                      usable.error().text);
  }
  return {};
}

// Every output of a run, each an observer of its events. The metrics file is checked and
// the audit log opened first, so an output that cannot be kept stops the run before the
// token is spent; the pings (and a metrics file that can be written) still hear how it
// ended. A dry run proves nothing about the nightly run, so no monitor hears of it.
class Outputs {
 public:
  Outputs(const cli::Options& options, Env& env, Session& session, const std::string& runId,
          std::function<int64_t()> elapsedSeconds)
      : statusReport_(options.dryRun),
        warnings_(session),
        verbose_(runId, civil_time::Now(env.zone)),
        runSummary_(elapsedSeconds) {
    if (!options.metricsPath.empty()) {
      if (auto writable = checkMetricsFile(options.metricsPath); writable) {
        metrics_.emplace(options.metricsPath, DRIVE_SWEEP_VERSION, options.dryRun);
      } else {
        failure_ = writable.error();
      }
    }
    if (!options.logPath.empty() && !failure_) {
      auto opened = report::AuditLog::Open(
          options.logPath, [&env] { return civil_time::Now(env.zone); }, env.clock, runId);
      if (opened) {
        auditLog_ = std::move(*opened);
      } else {
        failure_ = opened.error();
      }
    }
    if (!options.pingUrl.empty() && env.pingTransport && !options.dryRun) {
      pings_.emplace(http::Pinger(options.pingUrl, runId, env.pingTransport()),
                     std::move(elapsedSeconds));
    }

    clean::Observers& observers = session.observers;
    observers.Add(reportLines_);
    observers.Add(statusReport_);
    observers.Add(warnings_);
    observers.Add(warningLines_);
    if (options.verbose) observers.Add(verbose_);
    if (options.dryRun) observers.Add(dryRunSummary_);
    // The summary is for a person watching, as the status line is, or reading -verbose.
    if (!options.dryRun && (env.watched || options.verbose)) observers.Add(runSummary_);
    if (auditLog_) observers.Add(*auditLog_);
    if (metrics_) observers.Add(*metrics_);
    if (pings_) observers.Add(*pings_);
    if (options.command == cli::Command::kPlan) observers.Add(planRecorder_);
    if (options.command == cli::Command::kApply) observers.Add(skipCounts_);
  }

  // Why the outputs cannot be kept (the audit log could not be opened), if so.
  const std::optional<base::Error>& Failure() const { return failure_; }
  // -plan's items as the run goes; -apply's planned items left alone.
  clean::PlanRecorder& PlanRecorder() { return planRecorder_; }
  const SkipCounts& Skipped() const { return skipCounts_; }

 private:
  std::optional<base::Error> failure_;
  report::ReportLines reportLines_;
  report::StatusReport statusReport_;
  CleaningWarnings warnings_;
  report::WarningLines warningLines_;
  report::VerboseLines verbose_;
  report::DryRunSummaryLine dryRunSummary_;
  report::RunSummaryLine runSummary_;
  std::unique_ptr<report::AuditLog> auditLog_;
  std::optional<report::MetricsFile> metrics_;
  std::optional<report::Pings> pings_;
  clean::PlanRecorder planRecorder_;
  SkipCounts skipCounts_;
};

// The run's steps once its outputs are in place.
Outcome clean(const cli::Options& options, Env& env, Session& session, Outputs& outputs) {
  const auto now = [&env] { return civil_time::Now(env.zone); };
  clean::Options cleaning{.folder = {options.days,
                                     options.keepNewest,
                                     options.deep,
                                     options.trash,
                                     ProtectPatterns(options),
                                     {}},
                          .rules = {},
                          .dryRun = options.dryRun,
                          .maxDelete = options.maxDelete,
                          .keepGoing = options.keepGoing,
                          .batch = options.batch,
                          .retries = options.retries,
                          .stopping = [&session] { return session.stopping.Asked(); },
                          .admit = nullptr};
  session.observers.RunStarted({DRIVE_SWEEP_VERSION, options.configDir, options.days,
                                civil_time::Cutoff(now(), options.days, env.zone), options.dryRun,
                                options.maxDelete, options.retries,
                                base::FormatDuration(options.timeout)});

  // -apply: a plan that cannot be applied stops the run before the token is spent, and its
  // folders and settings are the ones it was made with, whatever the rules say now.
  std::optional<clean::Plan> plan;
  std::vector<std::string> planFolders;
  if (options.command == cli::Command::kApply) {
    auto loaded = LoadPlan(options, now());
    if (!loaded) return session.Stop(loaded.error());
    plan = std::move(*loaded);
    planFolders = UsePlan(*plan, cleaning);
  }
  if (auto read = session.ReadConfig(); !read) return session.Stop(read.error());
  // The rules are read before anything is sent, so a bad file costs no token.
  if (!plan) {
    if (auto applied = applyRules(options.configDir, session.Config(), cleaning); !applied) {
      return session.Stop(applied.error());
    }
  }
  if (auto signedIn = session.SignIn(); !signedIn) return session.Stop(signedIn.error());
  if (plan) {
    if (auto same = clean::CheckPlanDrive(*plan, options.applyPath, session.Client().DriveId());
        !same) {
      return session.Stop(same.error());
    }
  }

  console::PrintLine("Get Files...");
  clean::ServiceDrive service(session.Client());
  std::optional<clean::PlanApplier> applier;
  if (plan) applier.emplace(*plan).Attach(cleaning);
  const auto& folderIds = plan ? planFolders : session.Config().folderIds;
  session.progress.folderCount = folderIds.size();
  auto cleaned = clean::Run(service, folderIds, cleaning, {now, env.zone}, session.observers);
  if (!cleaned) {
    return session.Stop(cleaned.error().error, cleaned.error().folder, cleaned.error().tally);
  }
  // A signal that came while the last request was answered still stops the run.
  if (session.stopping.Asked()) return session.Stop(base::Error{"stopping"}, {}, *cleaned);
  if (auto skipped = outputs.Skipped().Warning()) session.Warn(*skipped);
  if (options.command == cli::Command::kPlan) {
    auto written = WritePlan(options.planPath,
                             std::move(outputs.PlanRecorder())
                                 .Take(now(), options.configDir, session.Client().DriveId()));
    if (!written) return session.Stop(written.error(), {}, *cleaned);
  }

  console::PrintLine("Done!");
  session.observers.RunEnded(*cleaned);
  console::ClearStatus();
  if (options.command == cli::Command::kPlan) {
    console::PrintErrorLine(PlanWrittenLine(*cleaned, options.planPath));
  }
  if (plan) {
    console::PrintErrorLine(ApplySummaryLine(*cleaned, plan->items.size(), options.applyPath));
  }
  // A dry run asks for no deletion, so a line it could not write is told only here.
  if (auto flushed = session.observers.Flush(); !flushed) session.Warn(flushed.error().text);
  // The run got to its end; a warning says something the user must act on went wrong.
  const run::RunEnd end{base::ExitStatusAfter(session.Warnings()), *cleaned, session.Requests(),
                        session.Retries()};
  if (auto ended = session.observers.Ended(end); !ended) session.Warn(ended.error().text);
  Outcome outcome = session.Finish(*cleaned);
  outcome.completed = true;
  return outcome;
}

}  // namespace

Outcome Run(const cli::Options& given, Env& env) {
  // -plan is a dry run that also writes what it found.
  cli::Options options = given;
  if (options.command == cli::Command::kPlan) options.dryRun = true;
  const auto started = env.clock->Now();
  Session session(options, env);
  Outputs outputs(options, env, session, base::NewUuid(), [&env, started] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(env.clock->Now() - started).count());
  });
  Outcome outcome =
      outputs.Failure() ? session.Stop(*outputs.Failure()) : clean(options, env, session, outputs);
  session.Close(outcome);
  return outcome;
}

}  // namespace app
