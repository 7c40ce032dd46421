// Room app/: a run of the tool, from its options (read, and the configuration directory
// locked, by main) to its outcome. Every command (a run, -plan, -apply, -list, -restore)
// follows one skeleton (app/command.h): its checks, outputs, start, configuration,
// sign-in (app/session.h), its own work, end and close, and one halt for every failure.
// It tells the run's story to the outputs of report/ as events and prints only the
// progress lines ("Read config..." and the like). What a stop signal does is
// app/stopping.h's. The exit statuses are base/exit_status.h's table; a run's outcome
// carries the one it ends with. A new option reaches a run through cli::Options: a folder
// setting through app/folder_settings.h into config/folder_settings.h's table, an output
// through the skeleton's outputs, anything else in the command it changes. app/ may use
// every other room.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/exit_status.h"
#include "civil_time/local_time.h"
#include "cli/options.h"
#include "console/panic.h"
#include "http/http.h"
#include "run/records.h"

namespace app {

// What a run takes from the process, so that a test can give it something else.
struct Env {
  // The transport to the service; `idleTimeout` is -timeout (0: no limit); `abandon` is
  // asked before and during each request, and true gives the request up.
  std::function<std::shared_ptr<http::Transport>(std::chrono::nanoseconds idleTimeout,
                                                 std::function<bool()> abandon)>
      transport;
  // The transport of -ping's heartbeats; unset: no pings are sent.
  std::function<std::shared_ptr<http::Transport>()> pingTransport;
  // Its waits end once a stop signal arrives (base/stop_signal.h).
  std::shared_ptr<base::Clock> clock;
  // The first stop signal that arrived, or 0; unset: never.
  std::function<int()> stopSignal;
  // When it arrived, on `clock`.
  std::function<std::optional<base::Clock::TimePoint>()> stopTime;
  // The local zone: the cutoff's calendar days and the audit log's times.
  civil_time::Zone zone;
  // Whether a person watches the terminal (console/status_line.h): the outputs meant only
  // for them are written too.
  bool watched = false;
};

// How a run ended.
struct Outcome {
  int exitStatus = base::kExitDone;
  // It got to its end ("Done!"), warnings or not.
  bool completed = false;
  run::Tally tally;
  int64_t requests = 0;  // HTTP requests sent, renewals included
  // Every warning, in order, without "warning: ".
  std::vector<std::string> warnings;
  // A fatal stop: the run told its outputs and stopped; the caller ends the process with
  // it (exit status base::kExitFatal).
  std::optional<base::Error> fatal;
  // What the run was doing, for a fatal stop's dump.
  console::RunState state;
  // The stop signal that ended the run, or 0 (exit status base::kExitSignalBase plus it).
  int stopSignal = 0;
};

// What this process gives a run: libcurl transports with the proxy settings of the
// environment, a clock whose waits end at a stop signal (base::CatchStopSignals must have
// been called), the local zone, and whether the status line is shown.
Env ProcessEnv();

// The cleaning of the configured folders, or its preview (-plan) or its apply (-apply), as
// `options.command` says.
Outcome Clean(const cli::Options& options, Env& env);
// -list: the child folders of `options.listFolder`, one line each. Keeps no audit log.
Outcome List(const cli::Options& options, Env& env);
// -restore: what run `options.restoreRun` moved to the recycle bin, put back (app/restore.cpp).
Outcome Restore(const cli::Options& options, Env& env);

}  // namespace app
