#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace cli {
namespace {

using Args = std::vector<std::string_view>;

std::string usage() {
  FlagSet flags("drive-sweep");
  Options options;
  RegisterOptions(flags, &options);
  return flags.Usage();
}

// An Options made in code is the empty command line: a test that builds one gets the
// tool's defaults, not a cap of 0 and a cutoff of today.
TEST(OptionsTest, TheDefaultsAreThoseOfAnEmptyCommandLine) {
  Options parsed;
  parsed.days = 0;
  parsed.maxDelete = 0;
  parsed.timeout = {};
  parsed.configDir.clear();
  parsed.command = Command::kList;
  ASSERT_TRUE(ParseOptions("drive-sweep", Args{}, &parsed));
  EXPECT_EQ(parsed, Options{});
}

// A run reads the patterns the parse split and checked, so no one splits -protect again.
TEST(ParseOptionsTest, SplitsTheProtectPatternsOnce) {
  Options options;
  const std::vector<std::string_view> args = {"-protect", "*.keep,docs/[!.]*"};
  ASSERT_TRUE(ParseOptions("drive-sweep", args, &options));
  EXPECT_EQ(options.protectPatterns, (config::Patterns{"*.keep", "docs/[!.]*"}));
}

TEST(ParseOptionsTest, ChoosesTheCommand) {
  struct Case {
    std::string_view name;
    Args args;
    Command command;
    bool check = false;
  } const cases[] = {
      {"nothing: a cleaning", {}, Command::kClean},
      {"empty outputs are off", {"-log=", "-metrics=", "-ping="}, Command::kClean},
      {"a plan takes everything a cleaning takes",
       {"-plan",
        "p",
        "-days",
        "7",
        "-deep",
        "-keep-newest",
        "3",
        "-protect",
        "*.keep,docs/[!.]*",
        "-dry-run",
        "-max-delete",
        "5",
        "-trash",
        "-batch",
        "10",
        "-keep-going",
        "-log",
        "l",
        "-metrics",
        "m",
        "-ping",
        "https://monitor.example/x",
        "-verbose",
        "-retries",
        "2",
        "-timeout",
        "5s"},
       Command::kPlan},
      {"-apply takes what limits or records the deletions",
       {"-apply",   "p",        "-dry-run", "-max-delete", "3",
        "-trash",   "-batch",   "5",        "-keep-going", "-log",
        "l",        "-metrics", "m",        "-ping",       "https://monitor.example/x",
        "-verbose", "-retries", "2",        "-timeout",    "5s"},
       Command::kApply},
      {"-restore with its log",
       {"-restore", "r1", "-log", "l", "-dry-run", "-batch", "2", "-retries", "1", "-timeout",
        "1s"},
       Command::kRestore},
      {"-list added to a cron line",
       {"-src", "cfg", "-days", "7", "-retries", "5", "-verbose", "-log", "l", "-list", "root"},
       Command::kList},
      {"-list passes over the rest of a cleaning's options",
       {"-list", "root", "-deep", "-keep-newest", "1", "-dry-run", "-max-delete=0", "-protect",
        "*.keep", "-keep-going", "-trash", "-batch", "9", "-metrics", "m", "-ping", "u", "-log="},
       Command::kList},
      {"-version takes anything and uses none of it",
       {"-version", "-plan", "p", "-apply", "", "-restore", "r", "-days", "3"},
       Command::kVersion},
      {"-check of a cleaning", {"-check", "-days", "7"}, Command::kClean, true},
      {"-check of a plan", {"-check", "-plan", "p"}, Command::kPlan, true},
      {"-check of -apply", {"-apply", "p", "-check"}, Command::kApply, true},
      {"-check of -restore", {"-check", "-restore", "r", "-log", "l"}, Command::kRestore, true},
      {"-check of -list", {"-check", "-list", "root"}, Command::kList, true},
  };
  for (const auto& c : cases) {
    Options options;
    auto parsed = ParseOptions("drive-sweep", c.args, &options);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().text;
    EXPECT_EQ(options.command, c.command) << c.name;
    EXPECT_EQ(options.check, c.check) << c.name;
  }
}

// Each of these is refused with one line and the usage, exit 2, before anything is read.
TEST(ParseOptionsTest, RefusedCommandLines) {
  struct Case {
    Args args;
    std::string_view line;
  } const cases[] = {
      // Any argument left over is a slip the tool would otherwise ignore: "dry-run" without
      // its dash made a real run, and "30" after the options ran with the default age.
      {{"-src", "cfg", "-days", "7", "dry-run"},
       "argument \"dry-run\" is not an option and would be ignored"},
      {{"-src", "cfg", "30"}, "argument \"30\" is not an option and would be ignored"},
      {{"-"}, "argument \"-\" is not an option and would be ignored"},
      {{"-days=3", "--", "word"}, "argument \"word\" is not an option and would be ignored"},
      {{"--", "-"}, "argument \"-\" is not an option and would be ignored"},
      {{"a\tb", "c"}, "argument \"a\\tb\" is not an option and would be ignored"},
      {{"word", "-dry-run"},
       "option \"-dry-run\" follows the argument \"word\" and would be ignored"},
      {{"--", "-1"}, "option \"-1\" follows \"--\" and would be ignored"},
      // Options that each choose the command.
      {{"-plan", "p.jsonl", "-apply", "p.jsonl"}, "-plan and -apply cannot be used together"},
      {{"-list", "root", "-plan", "p.jsonl"}, "-plan and -list cannot be used together"},
      {{"-apply=p.jsonl", "-list=root"}, "-apply and -list cannot be used together"},
      {{"-restore", "r1", "-apply", "p.jsonl"}, "-apply and -restore cannot be used together"},
      {{"-list", "root", "-restore", "r1"}, "-restore and -list cannot be used together"},
      {{"-plan=", "-apply", "p"}, "-plan and -apply cannot be used together"},
      // An empty variable in a script must not turn a review or an undo into a cleaning.
      {{"-plan", ""}, "invalid value \"\" for flag -plan: it is empty"},
      {{"-plan="}, "invalid value \"\" for flag -plan: it is empty"},
      {{"-apply", ""}, "invalid value \"\" for flag -apply: it is empty"},
      {{"-check", "-apply="}, "invalid value \"\" for flag -apply: it is empty"},
      {{"-restore", "", "-log", "l"}, "invalid value \"\" for flag -restore: it is empty"},
      {{"-list", ""}, "invalid value \"\" for flag -list: it is empty"},
      // An option the command does not use; a value equal to the default is given too.
      {{"-restore", "r", "-log", "l", "-days", "3"}, "-days cannot be used with -restore"},
      {{"-days=2", "-restore", "r", "-log", "l"}, "-days cannot be used with -restore"},
      {{"-restore", "r", "-log", "l", "-trash"}, "-trash cannot be used with -restore"},
      {{"-restore", "r", "-log", "l", "-max-delete", "5"},
       "-max-delete cannot be used with -restore"},
      {{"-restore", "r", "-log", "l", "-keep-going"}, "-keep-going cannot be used with -restore"},
      {{"-apply", "p", "-deep"}, "-deep cannot be used with -apply"},
      {{"-days", "1", "-apply", "p"}, "-days cannot be used with -apply"},
      {{"-apply", "p", "-keep-newest", "2"}, "-keep-newest cannot be used with -apply"},
      {{"-apply", "p", "-max-delete", "3", "-protect="}, "-protect cannot be used with -apply"},
      // An option the command needs.
      {{"-restore", "r"}, "-restore needs -log FILE, the audit log that recorded the run"},
      {{"-restore", "r", "-log="}, "-restore needs -log FILE, the audit log that recorded the run"},
      {{"-check", "-restore", "r"},
       "-restore needs -log FILE, the audit log that recorded the run"},
      // A pattern that cannot be used is an option error, not a silent match of nothing.
      {{"-protect", "*.keep,[a-"},
       "invalid value \"*.keep,[a-\" for flag -protect: pattern \"[a-\": no \"]\" closes its "
       "\"[\""},
      {{"-protect", "a,,b"}, "invalid value \"a,,b\" for flag -protect: pattern \"\": it is empty"},
      {{"-keep-newest=-1"}, "invalid value \"-1\" for flag -keep-newest: parse error"},
  };
  const std::string text = usage();
  for (const auto& c : cases) {
    Options options;
    auto parsed = ParseOptions("drive-sweep", c.args, &options);
    ASSERT_FALSE(parsed) << c.line;
    EXPECT_EQ(parsed.error(), (ParseStop{2, std::string(c.line) + "\n" + text}));
  }
}

}  // namespace
}  // namespace cli
