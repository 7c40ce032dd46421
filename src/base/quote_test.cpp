/*
 * Compares quoted text with exact expected output, then probes the printable table at code points
 * where neighbouring answers differ.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include <string_view>

namespace base {
namespace {

TEST(QuoteTest, EscapesWhatDoesNotPrintPlainly) {
  struct Case {
    // string_view rather than const char*, so the control-byte case can carry its length of 3; a C
    // string would end at its leading NUL.
    std::string_view name, text, want;
  } const cases[] = {
      {"empty", "", R"("")"},
      {"plain", "abc 12", R"("abc 12")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other controls", std::string_view("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"printable non-ASCII stays", "d\xc3\xa9j\xc3\xa0 \xe6\x97\xa5 \xf0\x9f\x98\x80",
       "\"d\xc3\xa9j\xc3\xa0 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      {"replacement character itself prints", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"no-break space", "\xc2\xa0", R"("\u00a0")"},
      {"C1 control", "\xc2\x85", R"("\u0085")"},
      {"line separator", "\xe2\x80\xa8", R"("\u2028")"},
      {"byte-order mark", "\xef\xbb\xbf", R"("\ufeff")"},
      {"private use", "\xee\x80\x80", R"("\ue000")"},
      {"unassigned plane", "\xf3\xa0\x80\x80x", R"("\U000e0000x")"},
      {"stray continuation", "a\x80z", R"("a\x80z")"},
      {"truncated sequence", "\xe2\x82", R"("\xe2\x82")"},
      {"overlong slash", "\xc0\xaf", R"("\xc0\xaf")"},
      {"surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"bad lead byte", "\xff", R"("\xff")"},
  };
  // Malformed input is escaped byte by byte: the cut-off e2 82 gives two \x escapes, not one. A
  // valid but unprintable code point gets one escape for the whole sequence, with eight digits
  // from U+10000 up.
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.want) << c.name;
}

TEST(QuoteTest, PrintableTableEdges) {
  EXPECT_TRUE(IsPrintable(' '));
  EXPECT_TRUE(IsPrintable('~'));
  // Range ends are inclusive, so the pairs 7E/7F and A0/A1 would catch a lookup that is off by one
  // at either end.
  EXPECT_FALSE(IsPrintable(0x7F));
  EXPECT_FALSE(IsPrintable(0xA0));
  EXPECT_TRUE(IsPrintable(0xA1));
  EXPECT_FALSE(IsPrintable(0xAD));  // soft hyphen, a format character
  EXPECT_FALSE(IsPrintable(0x3000));
  EXPECT_TRUE(IsPrintable(0x1F600));
  EXPECT_FALSE(IsPrintable(0x10FFFF));
}

}  // namespace
}  // namespace base
