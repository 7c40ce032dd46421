/*
 * Checks Utf8SequenceLength against a table of byte strings on both sides of the accepted ranges'
 * limits.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace base {
namespace {

TEST(Utf8Test, SequenceLengthAtEachEdgeOfTheRanges) {
  struct Case {
    // The NUL case gives its length because a view made from the bare literal would be empty,
    // breaking the i < text.size() precondition.
    std::string_view name, text;
    // In "a\xc3\xa9z", at 1 wants 2 for the pair c3 a9, while at 2 wants 0 because a9 cannot lead.
    size_t at, want;
  } const cases[] = {
      {"ASCII", "a", 0, 1},
      {"NUL", std::string_view("\0", 1), 0, 1},
      {"two bytes, lowest", "\xc2\x80", 0, 2},
      {"two bytes, highest", "\xdf\xbf", 0, 2},
      {"overlong two bytes", "\xc1\xbf", 0, 0},
      {"three bytes, lowest", "\xe0\xa0\x80", 0, 3},
      {"overlong three bytes", "\xe0\x9f\xbf", 0, 0},
      {"last before surrogates", "\xed\x9f\xbf", 0, 3},
      {"surrogate", "\xed\xa0\x80", 0, 0},
      {"four bytes, lowest", "\xf0\x90\x80\x80", 0, 4},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0, 0},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", 0, 4},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
      {"lead past F4", "\xf5\x80\x80\x80", 0, 0},
      {"stray continuation", "\x80", 0, 0},
      {"bad third byte", "\xe2\x82\x41", 0, 0},
      {"truncated at the end", "ab\xe2\x82", 2, 0},
      {"inside a text", "a\xc3\xa9z", 1, 2},
      {"continuation inside a sequence", "a\xc3\xa9z", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8SequenceLength(c.text, c.at), c.want) << c.name;
}

}  // namespace
}  // namespace base
