#include "app/command.h"

#include <chrono>
#include <utility>

#include "base/duration.h"
#include "base/exit_status.h"
#include "base/quote.h"
#include "base/stop_signal.h"
#include "base/uuid.h"
#include "config/check.h"
#include "console/output.h"
#include "console/panic.h"
#include "console/status_line.h"
#include "http/ping.h"
#include "report/audit_log.h"
#include "report/console_report.h"
#include "report/metrics.h"
#include "report/pings.h"
#include "report/verbose.h"
#include "version.h"

namespace app {
namespace {

// What a shape of command has of the outputs.
struct ShapeRow {
  // The report line per due item, the status line, the cleaning's warnings and a dry
  // run's summary: what only the cleaning's events feed.
  bool cleaningLines;
  // The start event, -verbose, the closing summary, the audit log, the metrics file and
  // the pings.
  bool records;
};

constexpr ShapeRow kShapes[] = {
    {.cleaningLines = true, .records = true},    // kCleaning
    {.cleaningLines = false, .records = true},   // kRestore
    {.cleaningLines = false, .records = false},  // kListing
};

// The cleaning's events that are warnings: a folder the cap left alone, a refused
// deletion, a folder not listed, a subfolder not entered.
class CleaningWarnings : public run::Observer {
 public:
  explicit CleaningWarnings(Frame& frame) : frame_(frame) {}

  void FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) override {
    frame_.Warn(report::CapWarning(folder, due, maxDelete));
  }
  void ItemDone(std::string_view, const run::DueItem& item, run::ItemOutcome outcome,
                std::string_view error) override {
    if (outcome == run::ItemOutcome::kRefused) {
      frame_.Warn(report::RefusalWarning(item, error));
    }
  }
  void FolderNotListed(std::string_view folder, const base::Error& error) override {
    frame_.Warn(report::NotListedWarning(folder, error.text));
  }
  void SubfolderNotListed(std::string_view folder, std::string_view path,
                          const base::Error& error) override {
    frame_.Warn(report::KeptWholeWarning(folder, path, error.text));
  }
  void NoBatchAddress(std::string_view error) override {
    frame_.Warn(report::NoBatchWarning(error));
  }
  void SubfolderNotEntered(std::string_view folder, std::string_view path,
                           std::string_view reason) override {
    frame_.Warn(report::KeptWholeWarning(folder, path, reason));
  }

 private:
  Frame& frame_;
};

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

}  // namespace

// Every output of a run, each an observer of its events. The metrics file is checked and
// the audit log opened first, so an output that cannot be kept stops the run before the
// token is spent; the pings (and a metrics file that can be written) still hear how it
// ended. A dry run proves nothing about the nightly run, so no monitor hears of it.
class Frame::Outputs {
 public:
  Outputs(Frame& frame, const ShapeRow& shape, std::function<int64_t()> elapsedSeconds)
      : statusReport_(frame.options_.dryRun),
        warnings_(frame),
        verbose_(frame.runId_, frame.Now()),
        runSummary_(elapsedSeconds) {
    const cli::Options& options = frame.options_;
    Env& env = frame.env_;
    if (shape.records && !options.metricsPath.empty()) {
      if (auto writable = checkMetricsFile(options.metricsPath); writable) {
        metrics_.emplace(options.metricsPath, DRIVE_SWEEP_VERSION, options.dryRun);
      } else {
        failure_ = writable.error();
      }
    }
    if (shape.records && !options.logPath.empty() && !failure_) {
      auto opened = report::AuditLog::Open(
          options.logPath, [&frame] { return frame.Now(); }, env.clock, frame.runId_);
      if (opened) {
        auditLog_ = std::move(*opened);
      } else {
        failure_ = opened.error();
      }
    }
    if (shape.records && !options.pingUrl.empty() && env.pingTransport && !options.dryRun) {
      pings_.emplace(http::Pinger(options.pingUrl, frame.runId_, env.pingTransport()),
                     std::move(elapsedSeconds));
    }

    run::Observers& observers = frame.observers_;
    if (shape.cleaningLines) {
      observers.Add(reportLines_);
      observers.Add(statusReport_);
      observers.Add(warnings_);
    }
    observers.Add(warningLines_);
    if (shape.records && options.verbose) observers.Add(verbose_);
    if (shape.cleaningLines && options.dryRun) observers.Add(dryRunSummary_);
    // The summary is for a person watching, as the status line is, or reading -verbose.
    if (shape.records && !options.dryRun && (env.watched || options.verbose)) {
      observers.Add(runSummary_);
    }
    if (auditLog_) observers.Add(*auditLog_);
    if (metrics_) observers.Add(*metrics_);
    if (pings_) observers.Add(*pings_);
  }

  // Why the outputs cannot be kept (the audit log could not be opened), if so.
  const std::optional<base::Error>& Failure() const { return failure_; }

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
};

Frame::Frame(const cli::Options& options, Env& env, Shape shape)
    : options_(options),
      env_(env),
      shape_(shape),
      runId_(base::NewUuid()),
      started_(env.clock->Now()),
      progress_(options.dryRun),
      stopping_(env),
      session_(options, env, stopping_, progress_,
               {.warn = [this](std::string text) { Warn(std::move(text)); },
                .retried = [this](const drive::ClientOptions::Retry& retry) { retried(retry); }}) {
  observers_.Add(progress_);
}

Frame::~Frame() = default;

civil_time::Time Frame::Now() const { return civil_time::Now(env_.zone); }

Outcome Frame::Execute(Command& command) {
  Outcome outcome = steps(command);
  observers_.Closed({.exitStatus = outcome.exitStatus,
                     .completed = outcome.completed,
                     .tally = outcome.tally,
                     .requests = outcome.requests,
                     .retries = retries_,
                     .stopText = stopText_});
  return outcome;
}

Outcome Frame::steps(Command& command) {
  // A value no run can use is refused as the option parser refuses one: before anything
  // is opened, in its words, with no dump.
  if (!options_.pingUrl.empty()) {
    if (auto checked = http::CheckPingUrl(options_.pingUrl); !checked) {
      stopText_ =
          "invalid value " + base::Quote(options_.pingUrl) + " for -ping: " + checked.error().text;
      console::PrintErrorLine(stopText_);
      Outcome outcome = finish({});
      outcome.exitStatus = base::kExitFatal;
      return outcome;
    }
  }
  const ShapeRow& shape = kShapes[static_cast<size_t>(shape_)];
  outputs_ = std::make_unique<Outputs>(*this, shape, [this] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(env_.clock->Now() - started_).count());
  });
  if (outputs_->Failure()) return halt(*outputs_->Failure());

  run::RunStart start{DRIVE_SWEEP_VERSION, options_.configDir,
                      options_.days,       civil_time::Cutoff(Now(), options_.days, env_.zone),
                      options_.dryRun,     options_.maxDelete,
                      options_.retries,    base::FormatDuration(options_.timeout)};
  if (auto prepared = command.Prepare(*this, start); !prepared) return halt(prepared.error());
  if (shape.records) observers_.RunStarted(start);

  if (command.SignsIn()) {
    if (auto read = session_.ReadConfig(); !read) return halt(read.error());
    // What the command checks of the configuration costs no token when it fails.
    if (auto checked = command.Configured(*this); !checked) return halt(checked.error());
    if (auto signedIn = session_.SignIn(); !signedIn) return halt(signedIn.error());
  }
  auto done = command.Work(*this);
  if (!done) return halt(done.error().error, done.error().folder, done.error().tally);
  // A signal that came while the last request was answered still stops the run.
  if (stopping_.Asked()) return halt(base::Error{"stopping"}, {}, *done);

  console::PrintLine("Done!");
  observers_.RunEnded(*done);
  console::ClearStatus();
  command.Closing(*done);
  // A dry run asks for no deletion, so a line it could not write is told only here.
  if (auto flushed = observers_.Flush(); !flushed) Warn(flushed.error().text);
  // The run got to its end; a warning says something the user must act on went wrong.
  const run::RunEnd end{base::ExitStatusAfter(warnings_.size()), *done, session_.Requests(),
                        retries_};
  if (auto ended = observers_.Ended(end); !ended) Warn(ended.error().text);
  Outcome outcome = finish(*done);
  outcome.completed = true;
  return outcome;
}

void Frame::Warn(std::string text) {
  warnings_.push_back(std::move(text));
  observers_.Warned(warnings_.back());
}

Outcome Frame::finish(const run::Tally& tally) {
  Outcome outcome;
  outcome.exitStatus = base::ExitStatusAfter(warnings_.size());
  outcome.tally = tally;
  outcome.requests = session_.Requests();
  outcome.warnings = warnings_;
  outcome.state = {progress_.stage, outcome.requests, session_.TokenStored()};
  return outcome;
}

Outcome Frame::halt(const base::Error& error, std::string_view folder, const run::Tally& tally) {
  if (const int signal = stopping_.Signal(); signal != 0) return stopBySignal(signal, tally);
  Outcome outcome = finish(tally);
  outcome.exitStatus = base::kExitFatal;
  outcome.fatal = error;
  observers_.Stopped({.exitStatus = outcome.exitStatus,
                      .error = error.text,
                      .folder = std::string(folder),
                      .signal = {},
                      .tally = tally,
                      .requests = outcome.requests,
                      .retries = retries_});
  stopText_ = console::FatalStopText(error, outcome.state);
  return outcome;
}

Outcome Frame::stopBySignal(int signal, const run::Tally& tally) {
  const std::string name = base::SignalName(signal);
  stopText_ = StoppedLine(signal);
  console::ClearStatus();
  console::PrintErrorLine(stopText_);
  Outcome outcome = finish(tally);
  outcome.exitStatus = StoppedExitStatus(signal);
  outcome.stopSignal = signal;
  observers_.Stopped({.exitStatus = outcome.exitStatus,
                      .error = name + " before the run's end",
                      .folder = {},
                      .signal = name,
                      .tally = tally,
                      .requests = outcome.requests,
                      .retries = retries_});
  return outcome;
}

void Frame::retried(const drive::ClientOptions::Retry& retry) {
  ++retries_;
  run::Retry note{.request = std::string(drive::RequestName(retry.request)),
                  .folder = {},
                  .fileId = {},
                  .error = std::string(retry.error),
                  .waitSeconds = std::chrono::duration<double>(retry.wait).count(),
                  .attempt = retry.attempt,
                  .of = retry.of};
  switch (retry.request) {
    case drive::Request::kDelete:
    case drive::Request::kTrash:
      note.fileId = progress_.fileId;
      [[fallthrough]];
    case drive::Request::kList:
    case drive::Request::kBatch:
      note.folder = progress_.folder;
      break;
    case drive::Request::kSignIn:
    case drive::Request::kUser:
    case drive::Request::kRestore:
      break;
  }
  observers_.Retried(note);
}

}  // namespace app
