/*
 * Turns the command line into an Options by way of one table, kRows, in which a row holds an
 * option's name, target member, help, accepted range and the commands it goes with.
 * RegisterOptions feeds the table to a FlagSet; after the flags are parsed, choose and unfit read
 * the same table to pick the command and to refuse options that do not go with it. ParseOptions
 * runs these steps in a fixed order, which decides the error a user sees when several things are
 * wrong. The first failure ends the parse as a ParseStop, and *options may by then be partly
 * filled.
 */
#include "cli/options.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/exit_status.h"
#include "base/glob.h"
#include "base/quote.h"

namespace cli {
namespace {

// A set of commands, one bit each.
using Commands = unsigned;
// The enum value is the bit position: kClean is 1, kPlan 2, kApply 4, kRestore 8 and kList 16, so
// kCleaning is 3 and kDeleting 7. Masks are joined with | and tested with &.
constexpr Commands use(Command command) { return 1U << static_cast<unsigned>(command); }
// kVersion is left out because ParseOptions returns for -version before a mask is tested. A new
// command has to be added here, or unfit refuses it options such as -src and -check.
constexpr Commands kEveryCommand = use(Command::kClean) | use(Command::kPlan) |
                                   use(Command::kApply) | use(Command::kRestore) |
                                   use(Command::kList);
// A plan is a preview of a cleaning, so it takes what a cleaning takes.
constexpr Commands kCleaning = use(Command::kClean) | use(Command::kPlan);
// -apply takes what limits or records the deletions; the plan fixes what is due.
constexpr Commands kDeleting = kCleaning | use(Command::kApply);
// -list deletes nothing, and its usual command line is a cleaning's with -list added (a
// cron line, a unit's OPTIONS), so it takes the cleaning's own options and uses none.
constexpr Commands kListPassesOver = use(Command::kList);

using Member = std::variant<std::string Options::*, int64_t Options::*, bool Options::*,
                            std::chrono::nanoseconds Options::*>;

// One option of the tool. Rows are written with designated initialisers, which must follow the
// order of these fields; a field left out takes the default given here.
struct Row {
  std::string_view name;
  // The type of member held here selects the add overload that registers the option, so an option
  // of a new type needs both a new alternative in Member and an overload.
  Member member;
  std::string_view help;
  // Commands that act on the option. An option given with a command found neither here nor in
  // passedOverBy is refused by unfit.
  Commands uses;
  // Commands that take the option and do nothing with it.
  Commands passedOverBy = 0;
  // The command the option chooses; its value names what the command works on.
  std::optional<Command> chooses = std::nullopt;
  // Commands that cannot go without the option, and what its value must be for them.
  Commands neededBy = 0;
  // Wording for the error message, put after the option's name as in "-restore needs -log FILE,
  // ...". The value itself is tested just for being non-empty.
  std::string_view need = {};
  // Read for durations and for integers that keep the full range below; once lowest or highest is
  // narrowed, the sign is not passed on.
  FlagSet::Sign sign = FlagSet::Sign::kAny;
  int64_t lowest = INT64_MIN;
  int64_t highest = INT64_MAX;
};

// The options that choose the command come first, in the order a conflict names them.
constexpr Row kRows[] = {
    {.name = "plan",
     .member = &Options::planPath,
     .help = "Delete nothing; write what a run would delete to this file, for -apply",
     .uses = use(Command::kPlan),
     .chooses = Command::kPlan},
    {.name = "apply",
     .member = &Options::applyPath,
     .help = "Delete only what this plan names and is still as planned",
     .uses = use(Command::kApply),
     .chooses = Command::kApply},
    {.name = "restore",
     .member = &Options::restoreRun,
     .help = "Put back what the run with this ID moved to the recycle bin, as the -log file "
             "recorded it, and exit",
     .uses = use(Command::kRestore),
     .chooses = Command::kRestore},
    {.name = "list",
     .member = &Options::listFolder,
     .help = "Print the ID and name of each folder inside this folder ID (root: the top of the "
             "drive), delete nothing and exit",
     .uses = use(Command::kList),
     .chooses = Command::kList},
    {.name = "src",
     .member = &Options::configDir,
     .help = "Config directory",
     .uses = kEveryCommand},
    {.name = "deep",
     .member = &Options::deep,
     .help = "Judge a folder by everything inside it: delete it whole only when all it holds is "
             "old, otherwise clean inside it",
     .uses = kCleaning,
     .passedOverBy = kListPassesOver},
    {.name = "keep-newest",
     .member = &Options::keepNewest,
     .help = "Never delete the newest this many items of each folder",
     .uses = kCleaning,
     .passedOverBy = kListPassesOver,
     .sign = FlagSet::Sign::kNonNegative},
    {.name = "days",
     .member = &Options::days,
     .help = "Days",
     .uses = kCleaning,
     .passedOverBy = kListPassesOver},
    // -restore -dry-run lists what it would put back.
    {.name = "dry-run",
     .member = &Options::dryRun,
     .help = "List and report what would be deleted, but delete nothing",
     .uses = kDeleting | use(Command::kRestore),
     .passedOverBy = kListPassesOver},
    {.name = "max-delete",
     .member = &Options::maxDelete,
     .help = "Delete at most this many items in one run; -1 for no limit",
     .uses = kDeleting,
     .passedOverBy = kListPassesOver},
    {.name = "log",
     .member = &Options::logPath,
     .help = "Append a JSON line for each event of the run to this file",
     .uses = kDeleting | use(Command::kRestore),
     .passedOverBy = kListPassesOver,
     .neededBy = use(Command::kRestore),
     .need = "FILE, the audit log that recorded the run"},
    {.name = "retries",
     .member = &Options::retries,
     .help = "Try a request that failed for a passing reason up to this many more times",
     .uses = kEveryCommand,
     .sign = FlagSet::Sign::kNonNegative},
    {.name = "timeout",
     .member = &Options::timeout,
     .help = "Give up on a request that receives nothing for this long; 0 for no limit",
     .uses = kEveryCommand,
     .sign = FlagSet::Sign::kNonNegative},
    {.name = "keep-going",
     .member = &Options::keepGoing,
     .help = "When a folder cannot be listed, leave it alone and go on with the next",
     .uses = kDeleting,
     .passedOverBy = kListPassesOver},
    {.name = "metrics",
     .member = &Options::metricsPath,
     .help = "Write the run's figures to this file for a metrics collector",
     .uses = kDeleting | use(Command::kRestore),
     .passedOverBy = kListPassesOver},
    {.name = "ping",
     .member = &Options::pingUrl,
     .help = "Tell this URL when the run starts and how it ended",
     .uses = kDeleting | use(Command::kRestore),
     .passedOverBy = kListPassesOver},
    {.name = "protect",
     .member = &Options::protect,
     .help = "Never delete an item whose name matches one of these comma-separated patterns "
             "(with -deep, a pattern holding a / matches the path)",
     .uses = kCleaning,
     .passedOverBy = kListPassesOver},
    {.name = "check",
     .member = &Options::check,
     .help = "Read and check everything a run would use, print what is wrong and each folder's "
             "settings, send nothing and exit",
     .uses = kEveryCommand},
    {.name = "verbose",
     .member = &Options::verbose,
     .help = "Tell on standard error when the run started, each folder's settings and what its "
             "listing found, and the closing summary",
     .uses = kDeleting | use(Command::kRestore),
     .passedOverBy = kListPassesOver},
    {.name = "trash",
     .member = &Options::trash,
     .help = "Move old items to the recycle bin, from where they can be restored, instead of "
             "deleting them for good",
     .uses = kDeleting,
     .passedOverBy = kListPassesOver},
    {.name = "batch",
     .member = &Options::batch,
     .help = "Send deletions this many (1 to 100) to a request; 0 for one item a request",
     .uses = kDeleting | use(Command::kRestore),
     .passedOverBy = kListPassesOver,
     .lowest = 0,
     .highest = 100},
    // -version reads nothing, so it takes every option (ParseOptions).
    {.name = "version",
     .member = &Options::showVersion,
     .help = "Print the version and exit",
     .uses = kEveryCommand},
};

// The add overloads differ in the type of value, which is how RegisterOptions reaches the right
// FlagSet method without a switch on the option.
void add(FlagSet& flags, const Row& row, std::string& value, const std::string& byDefault) {
  flags.String(&value, row.name, byDefault, row.help);
}

// Moving either limit off its INT64 end selects the registration with bounds: -batch, with 0 to
// 100, goes that way, while -retries keeps both ends and is registered with its sign rule instead.
void add(FlagSet& flags, const Row& row, int64_t& value, int64_t byDefault) {
  if (row.lowest != INT64_MIN || row.highest != INT64_MAX) {
    flags.Int64(&value, row.name, byDefault, row.help, row.lowest, row.highest);
  } else {
    flags.Int64(&value, row.name, byDefault, row.help, row.sign);
  }
}

void add(FlagSet& flags, const Row& row, bool& value, bool byDefault) {
  flags.Bool(&value, row.name, byDefault, row.help);
}

// Durations are limited by sign alone; lowest and highest in the row have no effect on them.
void add(FlagSet& flags, const Row& row, std::chrono::nanoseconds& value,
         std::chrono::nanoseconds byDefault) {
  flags.Duration(&value, row.name, byDefault, row.help, row.sign);
}

// The option's text; every option that chooses or is needed is one.
const std::string& textOf(const Row& row, const Options& options) {
  // std::get throws std::bad_variant_access if the row points at another type, so a row that is
  // given chooses or neededBy must have a string member.
  return options.*std::get<std::string Options::*>(row.member);
}

std::string dashed(std::string_view name) { return "-" + std::string(name); }

// The command the given options choose, or why they choose none.
std::expected<Command, std::string> choose(const FlagSet& flags, const Options& options) {
  // The choosing option met first in the table. The scan goes on after finding it, since a second
  // one has to be reported as a conflict.
  const Row* chosen = nullptr;
  for (const Row& row : kRows) {
    // Asks whether the option was given, not whether it has a value, so "-plan= -apply p" counts
    // as two choices. Because the loop follows the table, "-list root -plan p" is reported as
    // "-plan and -list".
    if (!row.chooses || !flags.Given(row.name)) continue;
    if (chosen != nullptr) {
      return std::unexpected(dashed(chosen->name) + " and " + dashed(row.name) +
                             " cannot be used together");
    }
    chosen = &row;
  }
  if (chosen == nullptr) return Command::kClean;
  // Comes after the scan, so a conflict is reported ahead of an empty value. An empty value must
  // stop the parse here: treating it as not given would fall back to kClean, which deletes.
  if (textOf(*chosen, options).empty()) {
    return std::unexpected("invalid value \"\" for flag " + dashed(chosen->name) + ": it is empty");
  }
  return *chosen->chooses;
}

// The option that chose `command`.
std::string_view nameOf(Command command) {
  for (const Row& row : kRows) {
    // A row without chooses holds an empty optional, which compares unequal to any command, so no
    // separate check is needed.
    if (row.chooses == command) return row.name;
  }
  // Reached for kClean and kVersion, which no row chooses. The messages in unfit do not meet this
  // case: the rows a cleaning does not take are the choosing ones, and giving one of those would
  // have chosen another command.
  return "";
}

// The first option given that `command` does not take, or one it needs and lacks.
std::optional<std::string> unfit(const FlagSet& flags, const Options& options, Command command) {
  // For "-restore r -days 3" the bit is 8, while -days has 3 for its uses and 16 for -list passing
  // over it; 19 & 8 is 0, so -days is refused.
  const Commands bit = use(command);
  for (const Row& row : kRows) {
    if (flags.Given(row.name) && ((row.uses | row.passedOverBy) & bit) == 0) {
      return dashed(row.name) + " cannot be used with " + dashed(nameOf(command));
    }
  }
  // A separate pass, so that an option out of place is reported before a missing one: "-restore r
  // -days 3" complains of -days, not of the absent -log.
  for (const Row& row : kRows) {
    // Tests the value and not whether the option was given, so "-log=" fails just as leaving -log
    // out does. This relies on a needed option having an empty default.
    if ((row.neededBy & bit) != 0 && textOf(row, options).empty()) {
      return dashed(nameOf(command)) + " needs " + dashed(row.name) + " " + std::string(row.need);
    }
  }
  return std::nullopt;
}

}  // namespace

void RegisterOptions(FlagSet& flags, Options* options) {
  // Defaults come from a fresh Options, not from what *options holds, so an object used before has
  // its registered members reset; a days of 0 left in it does not become the default.
  const Options defaults;
  for (const Row& row : kRows) {
    // The lambda is compiled once for each member type in the variant. Applying the same member
    // pointer to both objects yields the target and its default, and the target's type then picks
    // the add overload.
    std::visit([&](auto member) { add(flags, row, options->*member, defaults.*member); },
               row.member);
  }
}

// Each check below relies on the ones before it: the command is known before options are held
// against it, and the patterns are split last, once the command line is otherwise accepted.
std::expected<void, ParseStop> ParseOptions(std::string name,
                                            std::span<const std::string_view> args,
                                            Options* options) {
  FlagSet flags(std::move(name));
  RegisterOptions(flags, options);
  auto left = flags.Parse(args);
  // A stop from the flag parser, help included, is passed on unchanged, with its own text and exit
  // status.
  if (!left) return std::unexpected(std::move(left.error()));
  // Gives the refusals made below one shape: the error line, a newline, then the usage text, with
  // the fatal exit status.
  const auto refuse = [&flags](std::string line) {
    return std::unexpected(ParseStop{base::kExitFatal, std::move(line) + "\n" + flags.Usage()});
  };
  // Stands before the -version check, so "-version word" is refused too. The message names just
  // the first argument left over.
  if (!left->empty()) {
    return refuse("argument " + base::Quote(left->front()) +
                  " is not an option and would be ignored");
  }
  // Returning before choose and unfit is what lets -version stand beside options that would
  // otherwise conflict, such as -plan with an empty -apply.
  if (options->showVersion) {
    options->command = Command::kVersion;
    return {};
  }
  auto command = choose(flags, *options);
  if (!command) return refuse(std::move(command.error()));
  // Stored before unfit runs, so after a refusal *options may already name the command; the
  // returned value is what tells success from failure.
  options->command = *command;
  if (auto refused = unfit(flags, *options, *command)) return refuse(std::move(*refused));
  // An empty -protect protects nothing, as when it is not given.
  if (!options->protect.empty()) {
    // Runs whatever the command is, so a pattern that cannot be used is refused even with -list,
    // which otherwise passes over -protect. The message quotes the whole value and then the
    // pattern at fault: "a,,b" is reported with pattern "".
    auto patterns = base::ParseGlobList(options->protect);
    if (!patterns) {
      return refuse("invalid value " + base::Quote(options->protect) +
                    " for flag -protect: pattern " + base::Quote(patterns.error().pattern) + ": " +
                    patterns.error().reason);
    }
    options->protectPatterns = std::move(*patterns);
  }
  return {};
}

}  // namespace cli
