/*
 * Applies the one-character AsciiLower byte by byte, to copy a string in lower case or compare two
 * without copying.
 */
#include "base/ascii.h"

#include <algorithm>

namespace base {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace base
