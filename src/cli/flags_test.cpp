/*
 * Checks the option parser mostly through the tool's real option set, and through small sets made
 * on the spot where a default or a name matters. The parse helper registers the options, runs
 * FlagSet::Parse and returns the filled fields together with the outcome. Tables of command lines
 * then compare fields and leftover words on success, or the exact exit code and text on failure.
 * The failure texts contain the full usage, so a change in the registered options shows up in many
 * tests at once.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Must match the registered options word for word, in byte order of their names. A new option, a
// changed default or a reworded help text has to be entered here too. Defaults that are zero,
// empty or false have no "(default ...)" part.
constexpr std::string_view kUsage =
    "Usage of drive-sweep:\n"
    "  -apply string\n"
    "    \tDelete only what this plan names and is still as planned\n"
    "  -batch int\n"
    "    \tSend deletions this many (1 to 100) to a request; 0 for one item a request\n"
    "  -check\n"
    "    \tRead and check everything a run would use, print what is wrong and each folder's "
    "settings, send nothing and exit\n"
    "  -days int\n"
    "    \tDays (default 2)\n"
    "  -deep\n"
    "    \tJudge a folder by everything inside it: delete it whole only when all it holds is "
    "old, otherwise clean inside it\n"
    "  -dry-run\n"
    "    \tList and report what would be deleted, but delete nothing\n"
    "  -keep-going\n"
    "    \tWhen a folder cannot be listed, leave it alone and go on with the next\n"
    "  -keep-newest int\n"
    "    \tNever delete the newest this many items of each folder\n"
    "  -list string\n"
    "    \tPrint the ID and name of each folder inside this folder ID (root: the top of the "
    "drive), delete nothing and exit\n"
    "  -log string\n"
    "    \tAppend a JSON line for each event of the run to this file\n"
    "  -max-delete int\n"
    "    \tDelete at most this many items in one run; -1 for no limit (default -1)\n"
    "  -metrics string\n"
    "    \tWrite the run's figures to this file for a metrics collector\n"
    "  -ping string\n"
    "    \tTell this URL when the run starts and how it ended\n"
    "  -plan string\n"
    "    \tDelete nothing; write what a run would delete to this file, for -apply\n"
    "  -protect string\n"
    "    \tNever delete an item whose name matches one of these comma-separated patterns "
    "(with -deep, a pattern holding a / matches the path)\n"
    "  -restore string\n"
    "    \tPut back what the run with this ID moved to the recycle bin, as the -log file "
    "recorded it, and exit\n"
    "  -retries int\n"
    "    \tTry a request that failed for a passing reason up to this many more times\n"
    "  -src string\n"
    "    \tConfig directory (default \"./\")\n"
    "  -timeout duration\n"
    "    \tGive up on a request that receives nothing for this long; 0 for no limit "
    "(default 1m0s)\n"
    "  -trash\n"
    "    \tMove old items to the recycle bin, from where they can be restored, instead of "
    "deleting them for good\n"
    "  -verbose\n"
    "    \tTell on standard error when the run started, each folder's settings and what its "
    "listing found, and the closing summary\n"
    "  -version\n"
    "    \tPrint the version and exit\n";

// The tool's option set, parsed from `args` by the option parser alone, which hands back
// what is left after the options (ParseOptions then refuses it).
struct Parsed : Options {
  // Sits beside the option fields inherited from Options, so a test reads parsed.days and
  // parsed.result from one object.
  std::expected<std::vector<std::string_view>, ParseStop> result;
};

Parsed parse(const std::vector<std::string_view>& args) {
  Parsed parsed;
  FlagSet flags("drive-sweep");
  // Has to run before Parse: it gives the set its names and puts the defaults into parsed. The set
  // keeps pointers into parsed and ends with this function, so it does not write to the object the
  // caller receives.
  RegisterOptions(flags, &parsed);
  parsed.result = flags.Parse(args);
  return parsed;
}

using Args = std::vector<std::string_view>;

// Nothing is parsed here: the usage depends on the registered options alone.
TEST(FlagSetTest, UsageText) {
  FlagSet flags("drive-sweep");
  Options options;
  RegisterOptions(flags, &options);
  EXPECT_EQ(flags.Usage(), kUsage);
}

TEST(FlagSetTest, UsageShowsABoolDefaultOnlyWhenTrue) {
  FlagSet flags("p");
  // Left without a value on purpose of the test: registration has to write the default, which the
  // two checks on them confirm.
  bool off, on;
  flags.Bool(&off, "off", false, "Off");
  flags.Bool(&on, "on", true, "On");
  EXPECT_FALSE(off);
  EXPECT_TRUE(on);
  EXPECT_EQ(flags.Usage(), "Usage of p:\n  -off\n    \tOff\n  -on\n    \tOn (default true)\n");
}

TEST(FlagSetTest, UsageLeavesOutZeroDefaultsAndQuotesText) {
  FlagSet flags("p");
  std::string text, odd;
  int64_t zero;
  // "b" is registered before "a" but printed after it, which shows the sorting. The default with a
  // tab is printed with the escape \t inside quotes, and -1500 milliseconds as -1.5s.
  nanoseconds none, oddLength;
  flags.String(&text, "b", "", "Empty");
  flags.Int64(&zero, "a", 0, "Zero");
  flags.String(&odd, "c", "t\tab", "Odd");
  flags.Duration(&none, "d", nanoseconds(0), "None");
  flags.Duration(&oddLength, "e", milliseconds(-1500), "Negative");
  EXPECT_EQ(flags.Usage(),
            "Usage of p:\n  -a int\n    \tZero\n  -b string\n    \tEmpty\n"
            "  -c string\n    \tOdd (default \"t\\tab\")\n  -d duration\n    \tNone\n"
            "  -e duration\n    \tNegative (default -1.5s)\n");
}

// A row that does not name an option expects its default, "./" for the directory and 2 for the
// days. An argument taken as a value is not examined as an option, so "-src" followed by "--"
// stores "--" and parsing goes on to "-days". The word that ends the options is itself the first
// of the leftovers, whereas "--" is dropped. "010" is read in base 8 and gives 8.
TEST(FlagSetTest, AcceptedCommandLines) {
  struct Case {
    std::string_view name;
    Args args;
    std::string_view src;
    int64_t days;
    Args rest;
  } const cases[] = {
      {"no arguments", {}, "./", 2, {}},
      {"one dash, next argument", {"-src", "/data/"}, "/data/", 2, {}},
      {"two dashes, equals", {"--src=/data/", "--days=7"}, "/data/", 7, {}},
      {"empty text value", {"-src="}, "", 2, {}},
      {"equals inside the value", {"-src=a=b"}, "a=b", 2, {}},
      {"next argument even if it looks like an option", {"-days", "-1"}, "./", -1, {}},
      {"next argument may be --", {"-src", "--", "-days", "5"}, "--", 5, {}},
      {"octal", {"-days", "010"}, "./", 8, {}},
      {"repeated option overrides",
       {"-days=1", "--days", "3", "-src", "a", "-src", "b"},
       "b",
       3,
       {}},
      {"stray word ends parsing, later words are left over",
       {"-days", "4", "word", "9", "more"},
       "./",
       4,
       {"word", "9", "more"}},
      {"a lone dash after a word is not an option", {"word", "-"}, "./", 2, {"word", "-"}},
      {"lone dash ends parsing", {"-", "word", "-"}, "./", 2, {"-", "word", "-"}},
      {"-- is consumed and ends parsing", {"--", "word", "-"}, "./", 2, {"word", "-"}},
      {"-- as the last argument", {"-days=3", "--"}, "./", 3, {}},
      {"values that look like words do not end parsing", {"-src", "x", "-days", "3"}, "x", 3, {}},
      {"INT64_MIN", {"-days=-9223372036854775808"}, "./", INT64_MIN, {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    // The checks below dereference the result, so a refused line must end the test here. The
    // message adds the row's name and the parser's own text.
    ASSERT_TRUE(parsed.result) << c.name << ": " << parsed.result.error().text;
    EXPECT_EQ(parsed.configDir, c.src) << c.name;
    EXPECT_EQ(parsed.days, c.days) << c.name;
    EXPECT_EQ(*parsed.result, c.rest) << c.name;
  }
}

// A switch gets a value only through '='. "-dry-run false" therefore turns the switch on and
// leaves "false" as the word that ends the options. In "-dry-run -max-delete 0" the second
// argument is parsed as an option of its own, so both fields change. The number forms are shown on
// the cap: "0x10" gives 16, and -7 is accepted because this option takes any sign.
TEST(FlagSetTest, BoolOptionsTakeNoNextArgumentAndOnlyTheBoolWords) {
  struct Case {
    std::string_view name;
    Args args;
    bool dryRun;
    int64_t maxDelete;
    bool version;
    Args rest;
  } const cases[] = {
      {"defaults", {}, false, -1, false, {}},
      {"alone sets true", {"-dry-run"}, true, -1, false, {}},
      {"two dashes", {"--dry-run", "--version"}, true, -1, true, {}},
      {"never takes the next argument", {"-dry-run", "false"}, true, -1, false, {"false"}},
      {"next argument that looks like an option",
       {"-dry-run", "-max-delete", "0"},
       true,
       0,
       false,
       {}},
      {"=1", {"-dry-run=1"}, true, -1, false, {}},
      {"=t", {"-dry-run=t"}, true, -1, false, {}},
      {"=T", {"-dry-run=T"}, true, -1, false, {}},
      {"=true", {"-dry-run=true"}, true, -1, false, {}},
      {"=TRUE", {"-dry-run=TRUE"}, true, -1, false, {}},
      {"=True", {"-dry-run=True"}, true, -1, false, {}},
      {"=0", {"-dry-run=0"}, false, -1, false, {}},
      {"=f", {"-dry-run=f"}, false, -1, false, {}},
      {"=F", {"-dry-run=F"}, false, -1, false, {}},
      {"=false", {"-dry-run=false"}, false, -1, false, {}},
      {"=FALSE", {"-dry-run=FALSE"}, false, -1, false, {}},
      {"=False", {"--dry-run=False"}, false, -1, false, {}},
      {"repeated: the last wins", {"-dry-run", "-dry-run=0"}, false, -1, false, {}},
      {"cap of 0", {"-max-delete", "0"}, false, 0, false, {}},
      {"cap, hexadecimal", {"-max-delete=0x10"}, false, 16, false, {}},
      {"negative cap", {"-max-delete", "-7"}, false, -7, false, {}},
      {"stray words after it are left over",
       {"-dry-run", "false", "true"},
       true,
       -1,
       false,
       {"false", "true"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.result) << c.name << ": " << parsed.result.error().text;
    EXPECT_EQ(parsed.dryRun, c.dryRun) << c.name;
    EXPECT_EQ(parsed.maxDelete, c.maxDelete) << c.name;
    // Compared in each row, so a switch that wrote to the wrong variable would be noticed.
    EXPECT_EQ(parsed.showVersion, c.version) << c.name;
    EXPECT_EQ(*parsed.result, c.rest) << c.name;
  }
}

// The sign is judged on the parsed value and not on a leading minus, so "-0s" and "-0" are
// accepted as zero. A bare "0" is a valid length although it has no unit; "60" without one is
// refused in the error table below. Rows that name one of the two options expect the default of
// the other, one minute or 0 retries.
TEST(FlagSetTest, DurationsAndNonNegativeNumbers) {
  struct Case {
    std::string_view name;
    Args args;
    nanoseconds timeout;
    int64_t retries;
  } const cases[] = {
      {"defaults", {}, minutes(1), 0},
      {"seconds", {"-timeout", "90s"}, seconds(90), 0},
      {"fraction", {"-timeout=1.5s"}, milliseconds(1500), 0},
      {"composite", {"--timeout", "1h30m"}, minutes(90), 0},
      {"zero without unit turns the limit off", {"-timeout=0"}, nanoseconds(0), 0},
      {"plus sign", {"-timeout=+2m"}, minutes(2), 0},
      {"minus zero is zero", {"-timeout=-0s"}, nanoseconds(0), 0},
      {"retries zero", {"-retries", "0"}, minutes(1), 0},
      {"retries", {"-retries=5", "-timeout", "10s"}, seconds(10), 5},
      {"retries hexadecimal", {"-retries=0x10"}, minutes(1), 16},
      {"retries minus zero", {"-retries=-0"}, minutes(1), 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.result) << c.name << ": " << parsed.result.error().text;
    // Both sides are compared as lengths of time, so 90 minutes in the table equals the parsed
    // "1h30m" whatever unit it was written in.
    EXPECT_EQ(parsed.timeout, c.timeout) << c.name;
    EXPECT_EQ(parsed.retries, c.retries) << c.name;
    // The marker is the option's own: -max-delete still takes a negative number.
    EXPECT_EQ(parsed.maxDelete, -1) << c.name;
  }
}

TEST(FlagSetTest, ErrorsPrintOneLineAndTheUsageAndExit2) {
  struct Case {
    Args args;
    // The first line of the text alone; the loop adds the line feed and the usage.
    std::string_view line;
  } const cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-Days", "1"}, "flag provided but not defined: -Days"},
      {{"-days"}, "flag needs an argument: -days"},
      {{"-src=a", "--src"}, "flag needs an argument: -src"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-days", "08"}, "invalid value \"08\" for flag -days: parse error"},
      {{"-days="}, "invalid value \"\" for flag -days: parse error"},
      {{"-days", "1__0"}, "invalid value \"1__0\" for flag -days: parse error"},
      {{"-days", "two\n"}, "invalid value \"two\\n\" for flag -days: parse error"},
      {{"-days", "\xff\xc2\xa0"}, "invalid value \"\\xff\\u00a0\" for flag -days: parse error"},
      {{"-days=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -days: value out of range"},
      {{"-days=-9223372036854775809"},
       "invalid value \"-9223372036854775809\" for flag -days: value out of range"},
      {{"-dry-run=yes"}, "invalid boolean value \"yes\" for -dry-run: parse error"},
      {{"-dry-run="}, "invalid boolean value \"\" for -dry-run: parse error"},
      {{"--version=tRUE"}, "invalid boolean value \"tRUE\" for -version: parse error"},
      {{"-dry-run= true"}, "invalid boolean value \" true\" for -dry-run: parse error"},
      {{"-dry-run=2"}, "invalid boolean value \"2\" for -dry-run: parse error"},
      {{"-dry-run=on\t"}, "invalid boolean value \"on\\t\" for -dry-run: parse error"},
      {{"-max-delete"}, "flag needs an argument: -max-delete"},
      {{"-max-delete", "all"}, "invalid value \"all\" for flag -max-delete: parse error"},
      {{"-Dry-run"}, "flag provided but not defined: -Dry-run"},
      {{"-timeout"}, "flag needs an argument: -timeout"},
      {{"-timeout", "60"}, "invalid value \"60\" for flag -timeout: parse error"},
      {{"-timeout=1d"}, "invalid value \"1d\" for flag -timeout: parse error"},
      {{"-timeout=1 m"}, "invalid value \"1 m\" for flag -timeout: parse error"},
      {{"-timeout="}, "invalid value \"\" for flag -timeout: parse error"},
      {{"-timeout=-1s"}, "invalid value \"-1s\" for flag -timeout: parse error"},
      {{"-timeout=-1ns"}, "invalid value \"-1ns\" for flag -timeout: parse error"},
      {{"-timeout=3000000h"}, "invalid value \"3000000h\" for flag -timeout: parse error"},
      {{"-retries", "-1"}, "invalid value \"-1\" for flag -retries: parse error"},
      {{"-batch", "-1"}, "invalid value \"-1\" for flag -batch: parse error"},
      {{"-batch=101"}, "invalid value \"101\" for flag -batch: parse error"},
      {{"-retries=two"}, "invalid value \"two\" for flag -retries: parse error"},
      {{"-retries=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -retries: value out of range"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_FALSE(parsed.result) << c.line;
    // Compares exit code and text together. The 2 is written out instead of taken from the
    // constant, so a change of the exit status fails here.
    EXPECT_EQ(parsed.result.error(),
              (ParseStop{2, std::string(c.line) + "\n" + std::string(kUsage)}));
  }
}

// With no operands to take, an option after the end of the options is a slip that would
// otherwise drop it: "-days 7 oops -dry-run" must not become a real run.
TEST(FlagSetTest, AnOptionAfterTheEndOfTheOptionsIsRefused) {
  // Arguments after the end of the options are not looked up: "-x" is reported as following "y"
  // and not as undefined, "-h" does not ask for help, and "-1" counts as an option because it is a
  // dash and more. A second "--" is refused for the same reason. In the row with "-src x -days 3 y
  // -x" the values x and 3 are consumed with their options, so y is the word that ended them. Of
  // several late options the first is named.
  struct Case {
    std::string_view name;
    Args args;
    std::string_view line;
  } const cases[] = {
      {"word then option",
       {"-src", "cfg", "-days", "7", "oops", "-dry-run", "-max-delete", "0"},
       "option \"-dry-run\" follows the argument \"oops\" and would be ignored"},
      {"the first option after the word is named",
       {"oops", "more", "-", "--max-delete=0", "-dry-run"},
       "option \"--max-delete=0\" follows the argument \"oops\" and would be ignored"},
      {"lone dash then option",
       {"-", "-days", "9"},
       "option \"-days\" follows the argument \"-\" and would be ignored"},
      {"-- then option",
       {"-days=3", "--", "word", "-dry-run"},
       "option \"-dry-run\" follows \"--\" and would be ignored"},
      {"-- then --", {"--", "--"}, "option \"--\" follows \"--\" and would be ignored"},
      {"the word that ended parsing, not an option's value, is named",
       {"-src", "x", "-days", "3", "y", "-x"},
       "option \"-x\" follows the argument \"y\" and would be ignored"},
      {"help after a word is refused too",
       {"word", "-h"},
       "option \"-h\" follows the argument \"word\" and would be ignored"},
      {"a negative number after a word",
       {"word", "-1"},
       "option \"-1\" follows the argument \"word\" and would be ignored"},
      {"both are quoted",
       {"tab\t", "-\xff"},
       "option \"-\\xff\" follows the argument \"tab\\t\" and would be ignored"},
  };
  // The name is added to the failure message because several rows differ only in what ended the
  // options.
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_FALSE(parsed.result) << c.name;
    EXPECT_EQ(parsed.result.error(),
              (ParseStop{2, std::string(c.line) + "\n" + std::string(kUsage)}))
        << c.name;
  }
}

// What the option set says was given is what the arguments named, whatever the value: a
// command refuses an option it does not use even when the value is the default.
TEST(FlagSetTest, GivenIsWhatTheLastParseMet) {
  // Uses a small set of its own, because Given is asked of the FlagSet, which the parse helper
  // does not hand back.
  FlagSet flags("p");
  int64_t days;
  std::string log;
  bool dry;
  flags.Int64(&days, "days", 2, "Days");
  flags.String(&log, "log", "", "Log");
  flags.Bool(&dry, "dry-run", false, "Dry");
  // Parse takes a span, which does not own its elements, so the arguments sit in a named vector.
  // Both values equal the defaults, 2 and the empty text, and still count as given.
  std::vector<std::string_view> first = {"-days=2", "--log="};
  ASSERT_TRUE(flags.Parse(first));
  EXPECT_TRUE(flags.Given("days"));
  EXPECT_TRUE(flags.Given("log"));
  EXPECT_FALSE(flags.Given("dry-run"));
  // A name that was not registered answers false rather than failing.
  EXPECT_FALSE(flags.Given("nothing"));
  std::vector<std::string_view> second = {"-dry-run=false"};
  ASSERT_TRUE(flags.Parse(second));
  // The first Parse met -days and the second did not, so the mark must have been cleared in
  // between.
  EXPECT_FALSE(flags.Given("days"));
  EXPECT_TRUE(flags.Given("dry-run"));
}

TEST(FlagSetTest, HelpPrintsUsageAloneAndExits0) {
  // The name is cut at '=' before it is looked up, so "-h=x" asks for help and the x is ignored.
  for (std::string_view arg : {"-h", "--h", "-help", "--help", "-h=x", "--help=anything"}) {
    // The unknown "-x" stands behind the help request and is not reached, or the result would be
    // an error with exit 2. The valid "-days 5" in front does not hinder it.
    auto parsed = parse({"-days", "5", arg, "-x"});
    ASSERT_FALSE(parsed.result) << arg;
    // The text is the usage with no message line before it, unlike the errors above.
    EXPECT_EQ(parsed.result.error(), (ParseStop{0, std::string(kUsage)})) << arg;
  }
}

// Looking up the name comes before the built-in help, so a registered "help" takes "me" as its
// value like any other text option. "-h" is not registered here and still asks for the usage.
TEST(FlagSetTest, HelpIsAnOrdinaryOptionWhenRegistered) {
  FlagSet flags("p");
  std::string help;
  flags.String(&help, "help", "", "Help");
  std::vector<std::string_view> args = {"-help", "me", "-h"};
  auto result = flags.Parse(args);
  ASSERT_FALSE(result);
  // The value is there although Parse did not succeed: it was stored before "-h" was met.
  EXPECT_EQ(help, "me");
  EXPECT_EQ(result.error().exitCode, 0);
}

}  // namespace
}  // namespace cli
