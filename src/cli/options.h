// Room cli/: the command line. The option parser and the tool's option table; parsing
// never prints or exits, so main decides what a parse stop does. It knows nothing of what
// the options mean to a run; it depends on base/, console/ (for quoting) and config/ (the
// defaults of a folder's settings).
//
// The tool's option table: every option with its name, help text and the commands that use
// it, registered in one place so that main and the tests parse the same command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"
#include "config/folder_settings.h"

namespace cli {

// What a run does, chosen by the option that names it (-plan, -apply, -restore, -list or
// -version); none of them: a cleaning. -check is not one: it checks the command it comes
// with. Help is not one either: it is a parse stop, like an option error.
enum class Command : unsigned char { kClean, kPlan, kApply, kRestore, kList, kVersion };

// The member initialisers are the defaults, the ones the usage text shows; RegisterOptions
// takes them from here, so that an Options made in a test means what an empty command
// line means. A folder setting's default is the one config/folder_settings.h gives a
// folder, so that a folder without a rule and without the option is cleaned as one
// without the option on the command line is.
struct Options {
  Command command = Command::kClean;
  std::string configDir = "./";  // -src
  // -days, -keep-newest, -deep, -trash: a folder's settings, defaulting as a folder's do.
  int64_t days = config::FolderSettings{}.days;
  int64_t keepNewest = config::FolderSettings{}.keepNewest;
  bool deep = config::FolderSettings{}.deep;
  bool trash = config::FolderSettings{}.trash;
  std::string protect;  // -protect: comma-separated name patterns never deleted
  // -protect's patterns, split and checked once by ParseOptions; a run reads these.
  config::Patterns protectPatterns;
  bool dryRun = false;
  int64_t maxDelete = -1;  // negative: no limit
  int64_t retries = 0;     // more tries for a request that failed for a passing reason
  std::chrono::nanoseconds timeout = std::chrono::minutes(1);  // per request; 0: no limit
  bool showVersion = false;
  std::string listFolder;   // -list: a folder whose child folders to print
  std::string logPath;      // -log: the audit log; empty: none
  bool keepGoing = false;   // -keep-going: a folder that cannot be listed is left alone
  std::string metricsPath;  // -metrics: the run's figures for a collector; empty: none
  std::string pingUrl;      // -ping: the heartbeat URL; empty: none
  std::string planPath;     // -plan: a dry run that writes what it would delete here
  std::string applyPath;    // -apply: delete what this plan names and nothing else
  bool check = false;       // -check: read and check what the command would use, send nothing
  bool verbose = false;     // -verbose: the run's own account on standard error
  std::string restoreRun;   // -restore: the run whose moves to the bin to undo
  int64_t batch = 0;        // -batch: items a request, 1 to 100; 0: one at its own address

  bool operator==(const Options&) const = default;
};

// Registers every option on `flags`, with `*options` receiving the defaults now and the
// parsed values later.
void RegisterOptions(FlagSet& flags, Options* options);

// Parses the arguments after the program name `name` into `*options`, with the command
// they choose; otherwise how the process must end. Refused before anything is read or
// sent: an argument left after the options (the tool takes no operands, and a slip there,
// "dry-run" without its dash, would otherwise run without what it asked for); two options
// that each choose the command; an empty value for one (an empty variable in a script
// would otherwise make a real cleaning of a review or an undo); an option the command does
// not use (it would change nothing the user meant it to), except those -list passes over;
// an option the command needs left out or empty; a -protect pattern that cannot be used.
// -version takes any other option and uses none.
std::expected<void, ParseStop> ParseOptions(std::string name,
                                            std::span<const std::string_view> args,
                                            Options* options);

}  // namespace cli
