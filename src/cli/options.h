// Room cli/: the command line. The option parser and the tool's option table; parsing
// never prints or exits, so main decides what a parse stop does. It knows nothing of what
// the options mean to a run; it depends on base/ and console/ (for quoting).
//
// The tool's option table: every option with its name, default and help text, registered
// in one place so that main and the tests parse the same command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"

namespace cli {

struct Options {
  std::string configDir;  // -src
  int64_t days = 0;       // -days
  bool dryRun = false;
  int64_t maxDelete = 0;               // negative: no limit
  int64_t retries = 0;                 // more tries for a request that failed for a passing reason
  std::chrono::nanoseconds timeout{};  // per request; 0: no limit
  bool showVersion = false;
  std::string listFolder;   // -list: a folder whose child folders to print; empty: a run
  std::string logPath;      // -log: the audit log; empty: none
  bool keepGoing = false;   // -keep-going: a folder that cannot be listed is left alone
  std::string metricsPath;  // -metrics: the run's figures for a collector; empty: none
  std::string pingUrl;      // -ping: the heartbeat URL; empty: none
  bool deep = false;        // -deep: a folder is judged by its whole tree
  int64_t keepNewest = 0;   // -keep-newest: each folder's newest this many are kept
  std::string protect;      // -protect: comma-separated name patterns never deleted
  std::string planPath;     // -plan: a dry run that writes what it would delete here
  std::string applyPath;    // -apply: delete what this plan names and nothing else
  bool check = false;       // -check: read and check the configuration, send nothing
  bool verbose = false;     // -verbose: the run's own account on standard error
  bool trash = false;       // -trash: moves to the recycle bin instead of deletions
  std::string restoreRun;   // -restore: the run whose moves to the bin to undo; empty: none
  int64_t batch = 0;        // -batch: items a request, 1 to 100; 0: one at its own address
};

// Registers every option on `flags`, with `*options` receiving the defaults now and the
// parsed values later.
void RegisterOptions(FlagSet& flags, Options* options);

// Parses the arguments after the program name `name` into `*options`; otherwise how the
// process must end. The tool takes no operands, so an argument left after the options is
// refused: a slip there ("dry-run" without its dash, a number without -days) would
// otherwise run without what it asked for. So are options that cannot go together
// (-plan, -apply and -list choose what a run is) and a -protect pattern that cannot be
// used, before anything is read or sent.
std::expected<void, ParseStop> ParseOptions(std::string name,
                                            std::span<const std::string_view> args,
                                            Options* options);

}  // namespace cli
