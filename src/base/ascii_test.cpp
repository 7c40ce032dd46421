/*
 * Checks that only A to Z change case and that the comparison keeps to the same rule.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace base {
namespace {

TEST(AsciiTest, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(AsciiLower("HTTPS://Example.COM:443/Path"), "https://example.com:443/path");
  EXPECT_EQ(AsciiLower("@[`{ 0x1F"), "@[`{ 0x1f");  // the neighbours of A-Z stay
  // UTF-8 bytes pass untouched, whatever a locale would make of them.
  EXPECT_EQ(AsciiLower("\xc3\x89T\xc3\x89"), "\xc3\x89t\xc3\x89");
  EXPECT_EQ(AsciiLower('Z'), 'z');
  // 0xC9 is a capital letter in Latin-1, which a locale-aware tolower could change.
  EXPECT_EQ(AsciiLower('\xc9'), '\xc9');
}

TEST(AsciiTest, EqualsIgnoringAsciiCase) {
  // '[' (0x5B) and '{' (0x7B) lie 0x20 apart, like the two cases of a letter, and so do the last
  // bytes of the non-ASCII pair: a comparison that merely ignored that bit would match them.
  struct Case {
    std::string_view name, a, b;
    bool want;
  } const cases[] = {
      {"both empty", "", "", true},
      {"header name", "Content-Type", "content-TYPE", true},
      {"prefix only", "Content", "Content-Type", false},
      {"different letter", "Location", "Locatiom", false},
      {"neighbours of the letters", "[", "{", false},
      {"non-ASCII is compared exactly", "\xc3\x89", "\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.want) << c.name;
    // The swapped call catches a prefix accepted in one order only.
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.want) << c.name << " (swapped)";
  }
}

}  // namespace
}  // namespace base
