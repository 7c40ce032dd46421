#include "cli/int_parse.h"

#include <limits>

#include "base/ascii.h"

namespace cli {
namespace {

using base::AsciiLower;

bool isDigitIn(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f');
}

// Underscores are only separators: each must follow a digit or the base prefix and be
// followed by a digit. `text` is the whole value, sign included.
bool underscoresOk(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  enum { kStart, kDigit, kUnderscore, kOther } last = kStart;
  bool hex = false;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' &&
      (AsciiLower(text[1]) == 'b' || AsciiLower(text[1]) == 'o' || AsciiLower(text[1]) == 'x')) {
    i = 2;
    last = kDigit;
    hex = AsciiLower(text[1]) == 'x';
  }
  for (; i < text.size(); ++i) {
    if (isDigitIn(text[i], hex)) {
      last = kDigit;
    } else if (text[i] == '_') {
      if (last != kDigit) return false;
      last = kUnderscore;
    } else {
      if (last == kUnderscore) return false;
      last = kOther;
    }
  }
  return last != kUnderscore;
}

// The magnitude after the sign. Overflow is reported as soon as it happens, before any
// later character is looked at, so a very long number with a stray character is "out of
// range" rather than malformed.
std::expected<uint64_t, IntError> parseMagnitude(std::string_view digits) {
  if (digits.empty()) return std::unexpected(IntError::kSyntax);
  unsigned base = 10;
  if (digits[0] == '0') {
    char marker = digits.size() >= 3 ? AsciiLower(digits[1]) : '\0';
    if (marker == 'b' || marker == 'o' || marker == 'x') {
      base = marker == 'b' ? 2 : marker == 'o' ? 8 : 16;
      digits.remove_prefix(2);
    } else {
      base = 8;
      digits.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t cutoff = kMax / base + 1;
  uint64_t n = 0;
  for (char c : digits) {
    unsigned d;
    if (c == '_') {
      continue;  // placement is checked on the whole text afterwards
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z') {
      d = static_cast<unsigned>(AsciiLower(c) - 'a' + 10);
    } else {
      return std::unexpected(IntError::kSyntax);
    }
    if (d >= base) return std::unexpected(IntError::kSyntax);
    if (n >= cutoff) return std::unexpected(IntError::kRange);
    n *= base;
    uint64_t next = n + d;
    if (next < n) return std::unexpected(IntError::kRange);
    n = next;
  }
  return n;
}

}  // namespace

std::string_view IntErrorText(IntError error) {
  return error == IntError::kRange ? "value out of range" : "parse error";
}

std::expected<int64_t, IntError> ParseInt64(std::string_view text) {
  if (text.empty()) return std::unexpected(IntError::kSyntax);
  std::string_view digits = text;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  auto magnitude = parseMagnitude(digits);
  if (!magnitude) return std::unexpected(magnitude.error());
  if (digits.find('_') != std::string_view::npos && !underscoresOk(text)) {
    return std::unexpected(IntError::kSyntax);
  }
  constexpr uint64_t kLimit = uint64_t{1} << 63;  // |INT64_MIN|
  if (negative) {
    if (*magnitude > kLimit) return std::unexpected(IntError::kRange);
    return static_cast<int64_t>(0 - *magnitude);
  }
  if (*magnitude >= kLimit) return std::unexpected(IntError::kRange);
  return static_cast<int64_t>(*magnitude);
}

}  // namespace cli
