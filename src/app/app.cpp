#include "app/app.h"

#include <optional>
#include <string_view>
#include <utility>

#include "base/duration.h"
#include "civil_time/time.h"
#include "clean/clean.h"
#include "clean/drive.h"
#include "clean/folder_list.h"
#include "config/config.h"
#include "config/file.h"
#include "console/output.h"
#include "console/status_line.h"
#include "drive/client.h"
#include "report/audit_log.h"
#include "report/console_report.h"
#include "version.h"

namespace app {
namespace {

// What a run and -list share: the outputs, told of every warning and of a fatal stop, and
// the steps from the configuration to a signed-in client on the chosen drive.
class Session {
 public:
  Session(const cli::Options& options, Env& env) : options_(options), env_(env) {}

  clean::Observers observers;
  std::optional<config::Config> config;
  // The client's wire, declared first so that it outlives the client.
  std::shared_ptr<http::Transport> transport;
  std::optional<drive::DriveClient> client;

  void Warn(std::string text) {
    warnings_.push_back(std::move(text));
    observers.Warned(warnings_.back());
  }

  // A fatal stop: the outputs hear of it, then the caller ends the process.
  Outcome Stop(const base::Error& error, std::string_view folder = {}) {
    observers.Stopped(error, folder);
    Outcome outcome = Finish({});
    outcome.exitStatus = kExitFatal;
    outcome.fatal = error;
    return outcome;
  }

  Outcome Finish(const clean::Tally& tally) {
    Outcome outcome;
    outcome.exitStatus = ExitStatusAfter(warnings_.size());
    outcome.tally = tally;
    outcome.requests = client ? client->RequestCount() : 0;
    outcome.warnings = std::move(warnings_);
    return outcome;
  }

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
    transport = env_.transport(options_.timeout);
    client.emplace(*transport, *env_.clock,
                   clientOptions(std::move(*addresses), config->tokenPath));

    console::PrintLine("Auth...");
    if (auto signedIn = client->SignIn(std::move(config->refreshToken)); !signedIn) {
      return signedIn;
    }

    console::PrintLine("Get Storage Type...");
    auto user = client->GetUser();
    if (!user) return std::unexpected(user.error());
    client->UseDrive(drive::ChooseDrive(*user, config->useDefaultDrive));
    return {};
  }

 private:
  drive::ClientOptions clientOptions(config::ServiceAddresses addresses, std::string tokenPath) {
    drive::ClientOptions client;
    client.addresses = std::move(addresses);
    client.storeToken = [tokenPath = std::move(tokenPath)](std::string_view token) {
      return config::StoreFile(tokenPath, token);
    };
    client.warn = [this](std::string_view text) { Warn(std::string(text)); };
    client.retries = options_.retries;
    // A retry line is not a warning: a call that succeeds in the end leaves the exit status
    // alone. The status line then shows the wait until the next report replaces it.
    client.retrying = [](std::string_view line, std::chrono::nanoseconds wait) {
      console::PrintErrorLine(line);
      console::ShowStatus("waiting " + base::FormatDurationToTenth(wait) + " to retry");
    };
    return client;
  }

  const cli::Options& options_;
  Env& env_;
  std::vector<std::string> warnings_;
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

 private:
  Session& session_;
};

}  // namespace

Outcome Run(const cli::Options& options, Env& env) {
  const auto started = env.clock->Now();
  const auto now = [&env] { return civil_time::Now(env.zone); };
  Session session(options, env);

  // The audit log is opened before anything else is read, so a log that cannot be kept
  // stops the run before the token is spent.
  std::unique_ptr<report::AuditLog> auditLog;
  if (!options.logPath.empty()) {
    auto opened = report::AuditLog::Open(options.logPath, now, env.clock);
    if (!opened) return session.Stop(opened.error());
    auditLog = std::move(*opened);
  }

  const clean::Options cleaning{options.days, options.dryRun, options.maxDelete};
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
  if (auto connected = session.Connect(); !connected) return session.Stop(connected.error());

  console::PrintLine("Get Files...");
  clean::ServiceDrive service(*session.client);
  auto cleaned =
      clean::Run(service, session.config->folderIds, cleaning, {now, env.zone}, observers);
  if (!cleaned) return session.Stop(cleaned.error().error, cleaned.error().folder);

  console::PrintLine("Done!");
  observers.RunEnded(*cleaned);
  console::ClearStatus();
  // A dry run asks for no deletion, so a line it could not write is told only here.
  if (auto flushed = observers.Flush(); !flushed) session.Warn(flushed.error().text);
  // The run got to its end; a warning says something the user must act on went wrong.
  const clean::RunEnd end{ExitStatusAfter(session.Warnings()), *cleaned,
                          session.client->RequestCount()};
  if (auto ended = observers.Ended(end); !ended) session.Warn(ended.error().text);
  return session.Finish(*cleaned);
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
  for (const auto& line : lines) console::PrintLine(line);
  console::PrintLine("Done!");
  return session.Finish({});
}

}  // namespace app
