/*
 * Checks the matcher against a table of usable patterns and a table of lists that must be refused.
 * GlobMatch relies on a pattern GlobProblem accepts, so the first table goes through both in that
 * order. The second goes in through ParseGlobList, which splits at commas and stops at the first
 * piece it cannot use.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(GlobTest, MatchesNamesAndPathsLevelByLevel) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } const cases[] = {
      {"README", "README", true},
      {"README", "README.md", false},
      {"README", "readme", false},
      {"*.keep", "photos.keep", true},
      {"*.keep", ".keep", true},
      {"*.keep", "photos.keep.bak", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "é", true},  // one character, two bytes
      {"??", "é", false},
      {"report-?.pdf", "report-7.pdf", true},
      {"report-?.pdf", "report-17.pdf", false},
      {"[abc]*", "b-side", true},
      {"[!abc]*", "b-side", false},
      {"[^abc]*", "d-side", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[é-ë]", "ê", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"[[]x", "[x", true},
      // "*" and "?" stop at "/", so a pattern with one matches one level per part.
      {"*", "docs/a.pdf", false},
      {"docs/*", "docs/a.pdf", true},
      {"docs/*", "docs/sub/a.pdf", false},
      {"docs/*/*", "docs/sub/a.pdf", true},
      {"*/a.pdf", "docs/a.pdf", true},
      {"*/a.pdf", "x/docs/a.pdf", false},
      {"docs?a", "docs/a", false},
      {"d*s", "docs/s", false},
      {"*s/*", "docs/sub/x", false},
      // A byte that is not UTF-8 stands for itself.
      {"?", "\xff", true},
      {"\xff*", "\xff" "abc", true},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(GlobProblem(c.pattern)) << c.pattern;
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " against " << c.text;
  }
}

TEST(GlobTest, RefusesPatternsThatWouldMatchLessThanTheySeemTo) {
  struct Case {
    const char* list;
    const char* pattern;
    const char* reason;
  } const cases[] = {
      {"", "", "it is empty"},
      {"*.keep,,README", "", "it is empty"},
      {"*.keep,", "", "it is empty"},
      {"[abc", "[abc", "no \"]\" closes its \"[\""},
      {"[]", "[]", "no \"]\" closes its \"[\""},
      {"x\\", "x\\", "it ends with a \"\\\" that escapes nothing"},
      {"*.keep, README", " README", "it begins or ends with a blank"},
      {"/docs", "/docs", "it begins or ends with \"/\""},
      {"docs/", "docs/", "it begins or ends with \"/\""},
      {"**/x.keep", "**/x.keep", "\"**\" is not supported"},
      {"a[/]b", "a[/]b", "a \"[...]\" set cannot hold \"/\""},
  };
  for (const auto& c : cases) {
    auto parsed = ParseGlobList(c.list);
    ASSERT_FALSE(parsed) << c.list;
    // The piece is reported as split, leading blank included. After a trailing comma the empty
    // remainder is still checked, so "*.keep," is refused for an empty pattern.
    EXPECT_EQ(parsed.error().pattern, c.pattern) << c.list;
    // rfind held to position 0 accepts only a prefix, so the table can leave out the advice that
    // ends the longer reasons.
    EXPECT_EQ(parsed.error().reason.rfind(c.reason, 0), 0u)
        << c.list << ": " << parsed.error().reason;
  }
  auto good = ParseGlobList("*.keep,README,docs/*");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::vector<std::string>{"*.keep", "README", "docs/*"}));
}

}  // namespace
}  // namespace base
