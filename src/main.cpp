// The entry point: reads the options, takes the configuration directory's lock, opens the
// audit log, reads the configuration, then drives the stages of a run (or of -list) one
// after the other and prints their progress lines. Outcomes become exit statuses here and nowhere
// else: 0 at the end of a run, 1 at the end of a run that warned, 2 for a fatal stop or an option
// error, 3 when another run holds the configuration directory, 0 for a request for help or the
// version. Every fatal stop is made here too; the rooms below only return their failures.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/duration.h"
#include "civil_time/local_time.h"
#include "clean/audit_log.h"
#include "clean/clean.h"
#include "clean/console_report.h"
#include "clean/folder_list.h"
#include "cli/options.h"
#include "config/config.h"
#include "config/dir_lock.h"
#include "config/file.h"
#include "console/output.h"
#include "console/panic.h"
#include "console/quote.h"
#include "console/status_line.h"
#include "console/warn.h"
#include "drive/client.h"
#include "http/curl_transport.h"
#include "version.h"

namespace {

std::shared_ptr<http::Transport> realTransport(const cli::Options& flags) {
  http::TransportOptions transport = http::TransportOptionsFromEnvironment();
  transport.idleTimeout = flags.timeout;
  return http::NewCurlTransport(std::move(transport));
}

drive::ClientOptions realNetwork(config::ServiceAddresses addresses, std::string tokenPath,
                                 const cli::Options& flags) {
  drive::ClientOptions options;
  options.addresses = std::move(addresses);
  options.storeToken = [tokenPath = std::move(tokenPath)](std::string_view token) {
    return config::StoreFile(tokenPath, token);
  };
  options.warn = [](std::string_view text) { console::Warn(text); };
  options.retries = flags.retries;
  // A retry line is not a warning: a call that succeeds in the end leaves the exit status
  // alone. The status line then shows the wait until the next report replaces it.
  options.retrying = [](std::string_view line, std::chrono::nanoseconds wait) {
    console::PrintErrorLine(line);
    console::ShowStatus("waiting " + base::FormatDurationToTenth(wait) + " to retry");
  };
  return options;
}

// Every fatal stop once the audit log is open ends the log with its reason. `log` is null
// without one.
[[noreturn]] void fatalStop(clean::AuditLog* log, const base::Error& error,
                            std::string_view folder = {}) {
  if (log != nullptr) log->Stopped(error, folder);
  console::Panic(error);
}

}  // namespace

int main(int argc, char** argv) {
  console::UnbufferedStdout();

  cli::Options options;
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Arguments left after the options are ignored.
  if (auto parsed = cli::ParseOptions(argc > 0 ? argv[0] : "", args, &options); !parsed) {
    // NOLINTNEXTLINE(cert-err33-c): if standard error fails there is nowhere left to say so.
    std::fputs(parsed.error().text.c_str(), stderr);
    return parsed.error().exitCode;
  }
  if (options.showVersion) {
    console::PrintLine("drive-sweep " DRIVE_SWEEP_VERSION);
    return 0;
  }

  // Two runs on one directory would spend each other's rotated token and send every
  // deletion twice. The lock is held until the process ends; when the directory cannot
  // be locked at all (missing, or no lock support) the run goes on as it always did, so
  // the usual messages report what is wrong.
  const auto lock = config::DirLock::TryLock(options.configDir);
  if (lock.State() == config::DirLock::Outcome::kBusy) {
    console::PrintErrorLine("another run is using the configuration directory " +
                            console::Quote(options.configDir) + "; this run did nothing");
    return 3;
  }
  console::EnableStatusLineOnTerminal();
  const auto clock = base::SystemClock();
  const auto started = clock->Now();

  // The audit log is opened before anything else is read, so a log that cannot be kept
  // stops the run before the token is spent. -list deletes nothing and keeps no log.
  const bool listing = !options.listFolder.empty();
  civil_time::Zone zone;
  std::unique_ptr<clean::AuditLog> auditLog;
  if (!options.logPath.empty() && !listing) {
    auto opened = clean::AuditLog::Open(
        options.logPath, [&zone] { return civil_time::Now(zone); }, clock);
    if (!opened) console::Panic(opened.error());
    auditLog = std::move(*opened);
  }
  zone = civil_time::LocalZone();
  if (auditLog) {
    auditLog->Start({DRIVE_SWEEP_VERSION, options.configDir, options.days,
                     civil_time::Cutoff(civil_time::Now(zone), options.days, zone), options.dryRun,
                     options.maxDelete, options.retries, base::FormatDuration(options.timeout)});
  }

  // A bad service address stops the run before anything is printed or sent.
  auto addresses = config::ReadServiceAddresses(options.configDir);
  if (!addresses) fatalStop(auditLog.get(), addresses.error());

  console::PrintLine("Read config...");
  auto config = config::Read(options.configDir);
  if (!config) fatalStop(auditLog.get(), config.error());
  const auto transport = realTransport(options);
  drive::DriveClient client(*transport, *clock,
                            realNetwork(std::move(*addresses), config->tokenPath, options));

  console::PrintLine("Auth...");
  if (auto signedIn = client.SignIn(std::move(config->refreshToken)); !signedIn) {
    fatalStop(auditLog.get(), signedIn.error());
  }

  console::PrintLine("Get Storage Type...");
  auto user = client.GetUser();
  if (!user) fatalStop(auditLog.get(), user.error());
  client.UseDrive(drive::ChooseDrive(*user, config->useDefaultDrive));

  if (listing) {
    // The folder is listed completely before a line is printed, so a listing that fails
    // half-way prints no part of it.
    std::vector<std::string> lines;
    auto listed = clean::ListChildFolders(
        client, options.listFolder,
        [&lines](const drive::File& folder) { lines.push_back(clean::FolderLine(folder)); });
    if (!listed) console::Panic(listed.error());
    for (const auto& line : lines) console::PrintLine(line);
    console::PrintLine("Done!");
    return console::WarningCount() > 0 ? 1 : 0;
  }

  console::PrintLine("Get Files...");
  const clean::Options cleaning{options.days, options.dryRun, options.maxDelete};
  clean::ReportLines reportLines;
  clean::StatusReport statusReport(cleaning.dryRun);
  clean::WarningLines warningLines;
  clean::DryRunSummaryLine dryRunSummary;
  clean::RunSummaryLine runSummary([&clock, started] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock->Now() - started).count());
  });
  clean::Observers observers;
  observers.Add(reportLines);
  observers.Add(statusReport);
  observers.Add(warningLines);
  if (cleaning.dryRun) observers.Add(dryRunSummary);
  // The summary is for a person watching, as the status line is.
  if (!cleaning.dryRun && console::StatusLineEnabled()) observers.Add(runSummary);
  if (auditLog) observers.Add(*auditLog);
  auto cleaned = clean::Run(client, config->folderIds, cleaning,
                            {[&zone] { return civil_time::Now(zone); }, &zone}, observers);
  if (!cleaned) fatalStop(auditLog.get(), cleaned.error().error, cleaned.error().folder);

  console::PrintLine("Done!");
  observers.RunEnded(*cleaned);
  console::ClearStatus();
  if (auditLog) {
    // A dry run asks for no deletion, so a line it could not write is told only here.
    auto healthy = auditLog->Healthy();
    if (!healthy) console::Warn(healthy.error().text);
    auto ended =
        auditLog->End(console::WarningCount() > 0 ? 1 : 0, *cleaned, client.RequestCount());
    if (!ended && healthy) console::Warn(ended.error().text);
  }
  // The run got to its end, but something the user must act on went wrong on the way.
  return console::WarningCount() > 0 ? 1 : 0;
}
