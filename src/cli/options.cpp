#include "cli/options.h"

#include <optional>
#include <string>
#include <utility>

#include "base/exit_status.h"
#include "base/glob.h"
#include "base/quote.h"

namespace cli {

void RegisterOptions(FlagSet& flags, Options* options) {
  flags.String(&options->configDir, "src", "./", "Config directory");
  flags.Bool(&options->deep, "deep", false,
             "Judge a folder by everything inside it: delete it whole only when all it holds is "
             "old, otherwise clean inside it");
  flags.Int64(&options->keepNewest, "keep-newest", 0,
              "Never delete the newest this many items of each folder",
              FlagSet::Sign::kNonNegative);
  flags.Int64(&options->days, "days", 2, "Days");
  flags.Bool(&options->dryRun, "dry-run", false,
             "List and report what would be deleted, but delete nothing");
  flags.Int64(&options->maxDelete, "max-delete", -1,
              "Delete at most this many items in one run; -1 for no limit");
  flags.String(&options->listFolder, "list", "",
               "Print the ID and name of each folder inside this folder ID (root: the top of the "
               "drive), delete nothing and exit");
  flags.String(&options->logPath, "log", "",
               "Append a JSON line for each event of the run to this file");
  flags.Int64(&options->retries, "retries", 0,
              "Try a request that failed for a passing reason up to this many more times",
              FlagSet::Sign::kNonNegative);
  flags.Duration(&options->timeout, "timeout", std::chrono::minutes(1),
                 "Give up on a request that receives nothing for this long; 0 for no limit",
                 FlagSet::Sign::kNonNegative);
  flags.Bool(&options->keepGoing, "keep-going", false,
             "When a folder cannot be listed, leave it alone and go on with the next");
  flags.String(&options->metricsPath, "metrics", "",
               "Write the run's figures to this file for a metrics collector");
  flags.String(&options->pingUrl, "ping", "", "Tell this URL when the run starts and how it ended");
  flags.String(&options->protect, "protect", "",
               "Never delete an item whose name matches one of these comma-separated patterns "
               "(with -deep, a pattern holding a / matches the path)");
  flags.String(&options->planPath, "plan", "",
               "Delete nothing; write what a run would delete to this file, for -apply");
  flags.String(&options->applyPath, "apply", "",
               "Delete only what this plan names and is still as planned");
  flags.Bool(&options->check, "check", false,
             "Read and check everything a run would use, print what is wrong and each folder's "
             "settings, send nothing and exit");
  flags.Bool(&options->verbose, "verbose", false,
             "Tell on standard error when the run started, each folder's settings and what its "
             "listing found, and the closing summary");
  flags.Bool(&options->trash, "trash", false,
             "Move old items to the recycle bin, from where they can be restored, instead of "
             "deleting them for good");
  flags.String(&options->restoreRun, "restore", "",
               "Put back what the run with this ID moved to the recycle bin, as the -log file "
               "recorded it, and exit");
  flags.Int64(&options->batch, "batch", 0,
              "Send deletions this many (1 to 100) to a request; 0 for one item a request", 0, 100);
  flags.Bool(&options->showVersion, "version", false, "Print the version and exit");
}

namespace {

// Options that each decide what a run is, so that two of them leave it unclear.
std::optional<std::string> conflict(const Options& options) {
  const struct {
    std::string_view name;
    bool given;
  } modes[] = {{"-plan", !options.planPath.empty()},
               {"-apply", !options.applyPath.empty()},
               {"-restore", !options.restoreRun.empty()},
               {"-list", !options.listFolder.empty()}};
  std::optional<std::string_view> first;
  for (const auto& mode : modes) {
    if (!mode.given) continue;
    if (first)
      return std::string(*first) + " and " + std::string(mode.name) + " cannot be used together";
    first = mode.name;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, ParseStop> ParseOptions(std::string name,
                                            std::span<const std::string_view> args,
                                            Options* options) {
  FlagSet flags(std::move(name));
  RegisterOptions(flags, options);
  auto left = flags.Parse(args);
  if (!left) return std::unexpected(std::move(left.error()));
  if (!left->empty()) {
    return std::unexpected(ParseStop{
        base::kExitFatal, "argument " + base::Quote(left->front()) +
                              " is not an option and would be ignored\n" + flags.Usage()});
  }
  if (auto refused = conflict(*options)) {
    return std::unexpected(ParseStop{base::kExitFatal, *refused + "\n" + flags.Usage()});
  }
  // An empty -protect protects nothing, as when it is not given.
  if (!options->protect.empty()) {
    if (auto patterns = base::ParseGlobList(options->protect); !patterns) {
      return std::unexpected(
          ParseStop{base::kExitFatal, "invalid value " + base::Quote(options->protect) +
                                          " for flag -protect: pattern " +
                                          base::Quote(patterns.error().pattern) + ": " +
                                          patterns.error().reason + "\n" + flags.Usage()});
    }
  }
  return {};
}

}  // namespace cli
