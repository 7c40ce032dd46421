// Room app/: a run of the tool, from its options (read, and the configuration directory
// locked, by main) to its outcome. It opens the audit log, reads the configuration, signs
// in, picks the drive, runs the cleaning (or -list) and tells the run's story to the
// outputs of report/ as events; it prints only the progress lines ("Read config..." and
// the like). The exit statuses are mapped here and nowhere else:
//
//   status  when
//   0       a run or -list got to its end without a warning; -help; -version
//   1       a run or -list got to its end, and warned on the way
//   2       a fatal stop (main ends the process with it, console/panic.h); an option error
//   3       another run holds the configuration directory; this one did nothing
//
// (-help and option errors are the option parser's stop, which carries its status.)
// A new option reaches a run through cli::Options; what it changes is wired in app.cpp.
// app/ may use every other room.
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
#include "civil_time/local_time.h"
#include "clean/events.h"
#include "cli/options.h"
#include "http/http.h"

namespace app {

inline constexpr int kExitDone = 0;
inline constexpr int kExitWarned = 1;
inline constexpr int kExitFatal = 2;
inline constexpr int kExitBusy = 3;

// What a run takes from the process, so that a test can give it something else.
struct Env {
  // The transport to the service; `idleTimeout` is -timeout (0: no limit).
  std::function<std::shared_ptr<http::Transport>(std::chrono::nanoseconds idleTimeout)> transport;
  std::shared_ptr<base::Clock> clock;
  // The local zone: the cutoff's calendar days and the audit log's times.
  civil_time::Zone zone;
  // Whether a person watches the terminal (console/status_line.h): the outputs meant only
  // for them are written too.
  bool watched = false;
};

// How a run ended.
struct Outcome {
  int exitStatus = kExitDone;
  clean::Tally tally;
  int64_t requests = 0;  // HTTP requests sent, renewals included
  // Every warning, in order, without "warning: ".
  std::vector<std::string> warnings;
  // A fatal stop: the run told its outputs and stopped; the caller ends the process with
  // it (exit status kExitFatal).
  std::optional<base::Error> fatal;
};

// A run: the cleaning of the configured folders.
Outcome Run(const cli::Options& options, Env& env);
// -list: the child folders of `options.listFolder`, one line each. Keeps no audit log.
Outcome List(const cli::Options& options, Env& env);

// The exit status of a run that warned `warnings` times.
inline int ExitStatusAfter(size_t warnings) { return warnings > 0 ? kExitWarned : kExitDone; }

}  // namespace app
