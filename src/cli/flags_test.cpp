#include "cli/flags.h"
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace cli {
namespace {

constexpr std::string_view kUsage =
    "Usage of drive-sweep:\n"
    "  -days int\n"
    "    \tDays (default 2)\n"
    "  -dry-run\n"
    "    \tList and report what would be deleted, but delete nothing\n"
    "  -list string\n"
    "    \tPrint the ID and name of each folder inside this folder ID (root: the top of the "
    "drive), delete nothing and exit\n"
    "  -log string\n"
    "    \tAppend a JSON line for each event of the run to this file\n"
    "  -max-delete int\n"
    "    \tDelete at most this many items in one run; -1 for no limit (default -1)\n"
    "  -src string\n"
    "    \tConfig directory (default \"./\")\n"
    "  -version\n"
    "    \tPrint the version and exit\n";

// The tool's option set, parsed from `args` as main parses it.
struct Parsed : Options {
  std::expected<std::vector<std::string_view>, ParseStop> result;
};

Parsed parse(const std::vector<std::string_view>& args) {
  Parsed parsed;
  parsed.result = ParseOptions("drive-sweep", args, &parsed);
  return parsed;
}

using Args = std::vector<std::string_view>;

TEST(FlagSetTest, UsageText) {
  FlagSet flags("drive-sweep");
  Options options;
  RegisterOptions(flags, &options);
  EXPECT_EQ(flags.Usage(), kUsage);
}

TEST(FlagSetTest, UsageShowsABoolDefaultOnlyWhenTrue) {
  FlagSet flags("p");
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
  flags.String(&text, "b", "", "Empty");
  flags.Int64(&zero, "a", 0, "Zero");
  flags.String(&odd, "c", "t\tab", "Odd");
  EXPECT_EQ(flags.Usage(),
            "Usage of p:\n  -a int\n    \tZero\n  -b string\n    \tEmpty\n"
            "  -c string\n    \tOdd (default \"t\\tab\")\n");
}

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
      {"stray word ends parsing",
       {"-days", "4", "word", "-days", "9"},
       "./",
       4,
       {"word", "-days", "9"}},
      {"lone dash ends parsing", {"-", "-days", "9"}, "./", 2, {"-", "-days", "9"}},
      {"-- is consumed and ends parsing", {"--", "-days", "9"}, "./", 2, {"-days", "9"}},
      {"only the first -- is consumed", {"-days=3", "--", "--"}, "./", 3, {"--"}},
      {"INT64_MIN", {"-days=-9223372036854775808"}, "./", INT64_MIN, {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.result) << c.name << ": " << parsed.result.error().text;
    EXPECT_EQ(parsed.configDir, c.src) << c.name;
    EXPECT_EQ(parsed.days, c.days) << c.name;
    EXPECT_EQ(*parsed.result, c.rest) << c.name;
  }
}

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
      {"after a stray word: ignored", {"word", "-dry-run"}, false, -1, false, {"word", "-dry-run"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.result) << c.name << ": " << parsed.result.error().text;
    EXPECT_EQ(parsed.dryRun, c.dryRun) << c.name;
    EXPECT_EQ(parsed.maxDelete, c.maxDelete) << c.name;
    EXPECT_EQ(parsed.showVersion, c.version) << c.name;
    EXPECT_EQ(*parsed.result, c.rest) << c.name;
  }
}

TEST(FlagSetTest, ErrorsPrintOneLineAndTheUsageAndExit2) {
  struct Case {
    Args args;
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
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_FALSE(parsed.result) << c.line;
    EXPECT_EQ(parsed.result.error(),
              (ParseStop{2, std::string(c.line) + "\n" + std::string(kUsage)}));
  }
}

TEST(FlagSetTest, HelpPrintsUsageAloneAndExits0) {
  for (std::string_view arg : {"-h", "--h", "-help", "--help", "-h=x", "--help=anything"}) {
    auto parsed = parse({"-days", "5", arg, "-x"});
    ASSERT_FALSE(parsed.result) << arg;
    EXPECT_EQ(parsed.result.error(), (ParseStop{0, std::string(kUsage)})) << arg;
  }
}

TEST(FlagSetTest, HelpIsAnOrdinaryOptionWhenRegistered) {
  FlagSet flags("p");
  std::string help;
  flags.String(&help, "help", "", "Help");
  std::vector<std::string_view> args = {"-help", "me", "-h"};
  auto result = flags.Parse(args);
  ASSERT_FALSE(result);
  EXPECT_EQ(help, "me");
  EXPECT_EQ(result.error().exitCode, 0);
}

}  // namespace
}  // namespace cli
