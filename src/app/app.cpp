#include "app/app.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/duration.h"
#include "base/int_math.h"
#include "base/stop_signal.h"
#include "base/uuid.h"
#include "civil_time/time.h"
#include "clean/clean.h"
#include "clean/drive.h"
#include "clean/folder_list.h"
#include "config/config.h"
#include "config/file.h"
#include "config/folder_rules.h"
#include "console/output.h"
#include "console/quote.h"
#include "console/status_line.h"
#include "drive/client.h"
#include "http/ping.h"
#include "report/audit_log.h"
#include "report/console_report.h"
#include "report/metrics.h"
#include "version.h"

namespace app {
namespace {

// Where the run is, from its events: the stage a fatal stop's dump names, the folder and
// item a retry concerns, and what was done so far (a run that stops returns no tally of
// its own).
class Progress : public clean::Observer {
 public:
  explicit Progress(bool dryRun) : dryRun_(dryRun) {}

  std::string stage = "reading the configuration";
  std::string folder;
  std::string fileId;
  clean::Tally tally;
  size_t folderCount = 0;

  void ListingStarted(std::string_view listed) override {
    ++folderIndex_;
    folder = listed;
    fileId.clear();
    listingPage(1);
  }
  void PageListed(std::string_view, int64_t pages, int64_t) override { listingPage(pages + 1); }
  void FolderListed(std::string_view, const clean::FolderCounts&) override {
    stage = "cleaning folder " + console::Quote(folder) + where();
  }
  void FolderLeftAlone(std::string_view, int64_t, int64_t) override { ++tally.leftAlone; }
  void FolderNotListed(std::string_view, const base::Error&) override { ++tally.leftAlone; }
  void ItemDue(std::string_view, const clean::DueItem& item, int64_t, int64_t) override {
    tally.items = base::SaturatingAdd(tally.items, clean::Weight(item));
    tally.bytes = base::SaturatingAdd(tally.bytes, item.size);
    if (dryRun_) return;
    stage = "deleting " + console::Quote(clean::ShownName(item));
    fileId = item.fileId;
  }
  void ItemDone(std::string_view, const clean::DueItem& item, clean::Outcome outcome,
                std::string_view) override {
    if (outcome == clean::Outcome::kDeleted || outcome == clean::Outcome::kGoneOnRetry) {
      tally.deleted = base::SaturatingAdd(tally.deleted, clean::Weight(item));
      tally.deletedBytes = base::SaturatingAdd(tally.deletedBytes, item.size);
    } else if (outcome == clean::Outcome::kRefused) {
      ++tally.refused;
    }
  }

 private:
  std::string where() const {
    return " (" + std::to_string(folderIndex_) + " of " + std::to_string(folderCount) + " in " +
           std::string(config::kFolderListFile) + ")";
  }
  void listingPage(int64_t page) {
    stage = "listing folder " + console::Quote(folder) + where() + ", page " + std::to_string(page);
  }

  bool dryRun_;
  size_t folderIndex_ = 0;
};

// What a run and -list share: the outputs, told of every warning and of a fatal stop, and
// the steps from the configuration to a signed-in client on the chosen drive.
class Session {
 public:
  Session(const cli::Options& options, Env& env)
      : progress(options.dryRun), options_(options), env_(env) {
    observers.Add(progress);
  }

  clean::Observers observers;
  Progress progress;
  std::optional<http::Pinger> pinger;
  // The text a stop left for the end ping: the fatal dump or the "stopped:" line.
  std::string stopText;
  std::optional<config::Config> config;
  // Told the configuration once it is read, before anything is sent; a failure stops the
  // run there.
  std::function<base::Status(const config::Config&)> configRead;
  // The client's wire, declared first so that it outlives the client.
  std::shared_ptr<http::Transport> transport;
  std::optional<drive::DriveClient> client;

  void Warn(std::string text) {
    warnings_.push_back(std::move(text));
    observers.Warned(warnings_.back());
  }

  // A fatal stop: the outputs hear of it, then the caller ends the process. A failure
  // once a stop signal has come is that signal's doing (an abandoned request): the run
  // stops by the signal instead.
  Outcome Stop(const base::Error& error, std::string_view folder = {}) {
    if (const int signal = StopSignal(); signal != 0) return StopBySignal(signal);
    observers.Stopped(error, folder);
    Outcome outcome = Finish(progress.tally);
    outcome.exitStatus = kExitFatal;
    outcome.fatal = error;
    stopText = "panic: " + error.text + "\n\n" + console::FatalDump(outcome.state);
    return outcome;
  }

  // A stop from outside: the run ends where it stands, with the signal's exit status.
  Outcome StopBySignal(int signal) {
    const std::string name = base::SignalName(signal);
    const int status = kExitSignalBase + signal;
    stopText = "stopped: " + name + " before the run's end";
    console::ClearStatus();
    console::PrintErrorLine(stopText);
    observers.StoppedBySignal(name, status);
    Outcome outcome = Finish(progress.tally);
    outcome.exitStatus = status;
    outcome.stopSignal = signal;
    return outcome;
  }

  Outcome Finish(const clean::Tally& tally) {
    Outcome outcome;
    outcome.exitStatus = ExitStatusAfter(warnings_.size());
    outcome.tally = tally;
    outcome.requests = Requests();
    outcome.warnings = std::move(warnings_);
    outcome.state = {progress.stage, outcome.requests, tokenStored_};
    return outcome;
  }

  int StopSignal() const { return env_.stopSignal ? env_.stopSignal() : 0; }
  int64_t Requests() const { return client ? client->RequestCount() : 0; }
  int64_t Retries() const { return retries_; }

  size_t Warnings() const { return warnings_.size(); }

  // Reads the configuration, signs in and picks the drive, printing each step's line.
  base::Status Connect() {
    // A bad service address stops the run before anything is printed or sent.
    auto addresses = config::ReadServiceAddresses(options_.configDir);
    if (!addresses) return std::unexpected(addresses.error());

    console::PrintLine("Read config...");
    auto read = config::Read(options_.configDir);
    if (!read) return std::unexpected(read.error());
    config = std::move(*read);
    if (configRead) {
      if (auto taken = configRead(*config); !taken) return taken;
    }
    transport = env_.transport(options_.timeout, [this] { return abandonRequest(); });
    client.emplace(*transport, *env_.clock,
                   clientOptions(std::move(*addresses), config->tokenPath));

    console::PrintLine("Auth...");
    progress.stage = "signing in";
    if (auto signedIn = client->SignIn(std::move(config->refreshToken)); !signedIn) {
      return signedIn;
    }
    // An exchange answered after a stop signal had its reply read and stored; no more.
    if (StopSignal() != 0) return base::Fail("stopping");

    console::PrintLine("Get Storage Type...");
    progress.stage = "looking up the user";
    auto user = client->GetUser();
    if (!user) return std::unexpected(user.error());
    client->UseDrive(drive::ChooseDrive(*user, config->useDefaultDrive));
    return {};
  }

 private:
  drive::ClientOptions clientOptions(config::ServiceAddresses addresses, std::string tokenPath) {
    drive::ClientOptions client;
    client.addresses = std::move(addresses);
    client.storeToken = [this, tokenPath = std::move(tokenPath)](std::string_view token) {
      auto stored = config::StoreFile(tokenPath, token);
      if (stored) tokenStored_ = true;
      return stored;
    };
    client.warn = [this](std::string_view text) { Warn(std::string(text)); };
    client.retries = options_.retries;
    client.stopping = [this] { return StopSignal() != 0; };
    // A retry line is not a warning: a call that succeeds in the end leaves the exit status
    // alone. The status line then shows the wait until the next report replaces it.
    client.retrying = [](std::string_view line, std::chrono::nanoseconds wait) {
      console::PrintErrorLine(line);
      console::ShowStatus("waiting " + base::FormatDurationToTenth(wait) + " to retry");
    };
    client.retried = [this](const drive::ClientOptions::Retry& retry) {
      ++retries_;
      clean::Retry note{std::string(retry.request),
                        {},
                        {},
                        std::string(retry.error),
                        std::chrono::duration<double>(retry.wait).count(),
                        retry.attempt,
                        retry.of};
      if (note.request == "list" || note.request == "delete") note.folder = progress.folder;
      if (note.request == "delete") note.fileId = progress.fileId;
      observers.Retried(note);
    };
    return client;
  }

  // Once the run is stopping, every request in flight is given up, except a deletion or a
  // token exchange, which has kDeletionGrace to be answered: the deletion's report line is
  // out already, and the exchange's reply holds the only refresh token that still works.
  bool abandonRequest() const {
    if (StopSignal() == 0) return false;
    if (!client || !client->AwaitingVitalReply()) return true;
    const auto since = env_.stopTime ? env_.stopTime() : std::nullopt;
    return !since || env_.clock->Now() >= *since + kDeletionGrace;
  }

  const cli::Options& options_;
  Env& env_;
  std::vector<std::string> warnings_;
  bool tokenStored_ = false;
  int64_t retries_ = 0;
};

// The cleaning's events that are warnings: a folder the cap left alone, a refused
// deletion.
class CleaningWarnings : public clean::Observer {
 public:
  explicit CleaningWarnings(Session& session) : session_(session) {}

  void FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) override {
    session_.Warn(report::CapWarning(folder, due, maxDelete));
  }
  void ItemDone(std::string_view, const clean::DueItem& item, clean::Outcome outcome,
                std::string_view error) override {
    if (outcome == clean::Outcome::kRefused) session_.Warn(report::RefusalWarning(item, error));
  }
  void FolderNotListed(std::string_view folder, const base::Error& error) override {
    session_.Warn(report::NotListedWarning(folder, error.text));
  }
  void SubfolderKept(std::string_view folder, std::string_view path,
                     std::string_view reason) override {
    session_.Warn(report::KeptWholeWarning(folder, path, reason));
  }
  void SubfolderNotListed(std::string_view folder, std::string_view path,
                          const base::Error& error) override {
    session_.Warn(report::KeptWholeWarning(folder, path, error.text));
  }

 private:
  Session& session_;
};

// Each folder's settings from the command line and folder_rules.txt: a rule's key wins
// over the option. A rule for a folder the run will not clean is most likely a typing
// slip in one of the two files, so it is told.
base::Status applyRules(const std::string& dir, const config::Config& config,
                        clean::Options& cleaning, Session& session) {
  auto rules = config::ReadFolderRules(dir);
  if (!rules) return std::unexpected(rules.error());
  for (const auto& rule : *rules) {
    if (std::ranges::find(config.folderIds, rule.folderId) == config.folderIds.end()) {
      session.Warn(std::string(config::kFolderRulesFile) + ":" + std::to_string(rule.line) +
                   ": folder " + console::Quote(rule.folderId) + " is not in " +
                   std::string(config::kFolderListFile) + "; the rule is not used");
      continue;
    }
    cleaning.rules[rule.folderId] = {rule.days.value_or(cleaning.folder.days),
                                     rule.keepNewest.value_or(cleaning.folder.keepNewest),
                                     rule.deep.value_or(cleaning.folder.deep)};
  }
  return {};
}

// The cleaning, from the audit log's opening to the end (or the stop). `completed`:
// it reached "Done!".
Outcome runCleaning(const cli::Options& options, Env& env, Session& session,
                    const std::string& runId, base::Clock::TimePoint started, bool& completed) {
  const auto now = [&env] { return civil_time::Now(env.zone); };

  // The audit log is opened before anything else is read, so a log that cannot be kept
  // stops the run before the token is spent.
  std::unique_ptr<report::AuditLog> auditLog;
  if (!options.logPath.empty()) {
    auto opened = report::AuditLog::Open(options.logPath, now, env.clock, runId);
    if (!opened) return session.Stop(opened.error());
    auditLog = std::move(*opened);
  }

  clean::Options cleaning{.folder = {options.days, options.keepNewest, options.deep},
                          .rules = {},
                          .dryRun = options.dryRun,
                          .maxDelete = options.maxDelete,
                          .keepGoing = options.keepGoing,
                          .stopping = [&session] { return session.StopSignal() != 0; }};
  session.configRead = [&](const config::Config& config) {
    return applyRules(options.configDir, config, cleaning, session);
  };
  report::ReportLines reportLines;
  report::StatusReport statusReport(cleaning.dryRun);
  CleaningWarnings cleaningWarnings(session);
  report::WarningLines warningLines;
  report::DryRunSummaryLine dryRunSummary;
  report::RunSummaryLine runSummary([&env, started] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(env.clock->Now() - started).count());
  });
  clean::Observers& observers = session.observers;
  observers.Add(reportLines);
  observers.Add(statusReport);
  observers.Add(cleaningWarnings);
  observers.Add(warningLines);
  if (cleaning.dryRun) observers.Add(dryRunSummary);
  // The summary is for a person watching, as the status line is.
  if (!cleaning.dryRun && env.watched) observers.Add(runSummary);
  if (auditLog) observers.Add(*auditLog);

  observers.RunStarted({DRIVE_SWEEP_VERSION, options.configDir, options.days,
                        civil_time::Cutoff(now(), options.days, env.zone), options.dryRun,
                        options.maxDelete, options.retries, base::FormatDuration(options.timeout)});
  if (session.pinger) {
    if (auto pinged = session.pinger->Start(); !pinged) {
      console::PrintErrorLine("ping: " + pinged.error().text);
    }
  }
  if (auto connected = session.Connect(); !connected) return session.Stop(connected.error());

  console::PrintLine("Get Files...");
  clean::ServiceDrive service(*session.client);
  session.progress.folderCount = session.config->folderIds.size();
  auto cleaned =
      clean::Run(service, session.config->folderIds, cleaning, {now, env.zone}, observers);
  if (!cleaned) return session.Stop(cleaned.error().error, cleaned.error().folder);
  // A signal that came while the last request was answered still stops the run.
  if (const int signal = session.StopSignal(); signal != 0) return session.StopBySignal(signal);

  console::PrintLine("Done!");
  completed = true;
  observers.RunEnded(*cleaned);
  console::ClearStatus();
  // A dry run asks for no deletion, so a line it could not write is told only here.
  if (auto flushed = observers.Flush(); !flushed) session.Warn(flushed.error().text);
  // The run got to its end; a warning says something the user must act on went wrong.
  const clean::RunEnd end{ExitStatusAfter(session.Warnings()), *cleaned, session.Requests(),
                          session.Retries()};
  if (auto ended = observers.Ended(end); !ended) session.Warn(ended.error().text);
  return session.Finish(*cleaned);
}

// The end ping's body: the closing summary line, the warnings, then the stop's text.
std::string closingText(const cli::Options& options, const Outcome& outcome, int64_t seconds,
                        const std::string& stopText) {
  std::string text = options.dryRun ? report::DryRunSummary(outcome.tally)
                                    : report::RunSummary(outcome.tally, seconds);
  text += '\n';
  for (const auto& warning : outcome.warnings) text += "warning: " + warning + "\n";
  if (!stopText.empty()) text += stopText + (stopText.ends_with('\n') ? "" : "\n");
  return text;
}

}  // namespace

Outcome Run(const cli::Options& options, Env& env) {
  const auto started = env.clock->Now();
  const auto wallStart = std::chrono::system_clock::now();
  const std::string runId = base::NewUuid();
  Session session(options, env);
  if (!options.pingUrl.empty() && env.pingTransport) {
    session.pinger.emplace(options.pingUrl, runId, env.pingTransport());
  }
  bool completed = false;
  Outcome outcome = runCleaning(options, env, session, runId, started, completed);
  const int64_t seconds = static_cast<int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(env.clock->Now() - started).count());

  if (!options.metricsPath.empty()) {
    report::RunFigures figures{DRIVE_SWEEP_VERSION,
                               wallStart,
                               std::chrono::system_clock::now(),
                               outcome.exitStatus,
                               completed,
                               outcome.tally.deleted,
                               outcome.tally.deletedBytes,
                               outcome.tally.refused,
                               outcome.tally.leftAlone,
                               outcome.requests,
                               session.Retries()};
    if (auto written = report::WriteMetricsFile(options.metricsPath, figures); !written) {
      console::PrintErrorLine("metrics: " + written.error().text);
    }
  }
  if (session.pinger) {
    const std::string text = closingText(options, outcome, seconds, session.stopText);
    if (auto pinged = session.pinger->End(outcome.exitStatus, text); !pinged) {
      console::PrintErrorLine("ping: " + pinged.error().text);
    }
  }
  return outcome;
}

Outcome List(const cli::Options& options, Env& env) {
  Session session(options, env);
  report::WarningLines warningLines;
  session.observers.Add(warningLines);
  if (auto connected = session.Connect(); !connected) return session.Stop(connected.error());

  // The folder is listed completely before a line is printed, so a listing that fails
  // half-way prints no part of it.
  std::vector<std::string> lines;
  clean::ServiceDrive service(*session.client);
  auto listed = clean::ListChildFolders(
      service, options.listFolder,
      [&lines](const drive::File& folder) { lines.push_back(clean::FolderLine(folder)); });
  if (!listed) return session.Stop(listed.error());
  if (const int signal = session.StopSignal(); signal != 0) return session.StopBySignal(signal);
  for (const auto& line : lines) console::PrintLine(line);
  console::PrintLine("Done!");
  return session.Finish({});
}

}  // namespace app
