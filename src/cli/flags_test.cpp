#include "cli/flags.h"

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
    "  -src string\n"
    "    \tConfig directory (default \"./\")\n";

// The tool's option set, parsed from `args`.
struct Parsed {
  std::string src;
  int64_t days = 0;
  std::expected<std::vector<std::string_view>, ParseStop> result;
};

Parsed parse(const std::vector<std::string_view>& args) {
  Parsed parsed;
  FlagSet flags("drive-sweep");
  flags.String(&parsed.src, "src", "./", "Config directory");
  flags.Int64(&parsed.days, "days", 2, "Days");
  parsed.result = flags.Parse(args);
  return parsed;
}

using Args = std::vector<std::string_view>;

TEST(FlagSetTest, UsageText) {
  FlagSet flags("drive-sweep");
  std::string src;
  int64_t days;
  flags.String(&src, "src", "./", "Config directory");
  flags.Int64(&days, "days", 2, "Days");
  EXPECT_EQ(flags.Usage(), kUsage);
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
    EXPECT_EQ(parsed.src, c.src) << c.name;
    EXPECT_EQ(parsed.days, c.days) << c.name;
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
