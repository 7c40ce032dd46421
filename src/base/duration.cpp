// Reading and writing lengths of time digit by digit in unsigned 64-bit arithmetic, so
// that every length that fits reads back exactly; no locale, no floating point except
// where a fraction is scaled to its unit.
#include "base/duration.h"

#include <array>
#include <cstdint>
#include <limits>

namespace base {
namespace {

constexpr uint64_t kSignedLimit = uint64_t{1} << 63;  // one past the largest length

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

constexpr Unit kUnits[] = {
    {"ns", 1},          {"us", 1'000},        {"\u00b5s", 1'000},  // the micro sign
    {"\u03bcs", 1'000},  // the Greek letter mu, which looks the same
    {"ms", 1'000'000},  {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of `text` as an integer, empty when they exceed 2^63.
std::optional<uint64_t> leadingInt(std::string_view& text) {
  uint64_t value = 0;
  while (!text.empty() && isDigit(text.front())) {
    if (value > kSignedLimit / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(text.front() - '0');
    if (value > kSignedLimit) return std::nullopt;
    text.remove_prefix(1);
  }
  return value;
}

// The leading digits of a fraction: digits past what 63 bits hold are read but add no
// precision, since no unit has that many nanoseconds to give them.
struct Fraction {
  uint64_t digits = 0;
  double scale = 1;  // the fraction is digits / scale
};

Fraction leadingFraction(std::string_view& text) {
  Fraction fraction;
  bool full = false;
  for (; !text.empty() && isDigit(text.front()); text.remove_prefix(1)) {
    if (full) continue;
    if (fraction.digits > (kSignedLimit - 1) / 10) {
      full = true;
      continue;
    }
    const uint64_t next = fraction.digits * 10 + static_cast<uint64_t>(text.front() - '0');
    if (next > kSignedLimit) {
      full = true;
      continue;
    }
    fraction.digits = next;
    fraction.scale *= 10;
  }
  return fraction;
}

// Writes `value` before position `end` of `out`; returns where it starts.
std::size_t putInt(std::array<char, 32>& out, std::size_t end, uint64_t value) {
  do {
    out[--end] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

// Writes the last `digits` decimal digits of `value` as a fraction (".25") before `end`,
// without trailing zeros and without the point when they are all zero; `value` keeps
// what is left above them.
std::size_t putFraction(std::array<char, 32>& out, std::size_t end, uint64_t& value, int digits) {
  bool shown = false;
  for (int i = 0; i < digits; ++i) {
    const auto digit = static_cast<char>(value % 10);
    shown = shown || digit != 0;
    if (shown) out[--end] = static_cast<char>('0' + digit);
    value /= 10;
  }
  if (shown) out[--end] = '.';
  return end;
}

}  // namespace

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return std::nullopt;

  uint64_t total = 0;
  while (!text.empty()) {
    if (text.front() != '.' && !isDigit(text.front())) return std::nullopt;
    const std::size_t before = text.size();
    auto whole = leadingInt(text);
    if (!whole) return std::nullopt;
    const bool hasWhole = text.size() != before;

    Fraction fraction;
    bool hasFraction = false;
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      const std::size_t afterPoint = text.size();
      fraction = leadingFraction(text);
      hasFraction = text.size() != afterPoint;
    }
    if (!hasWhole && !hasFraction) return std::nullopt;  // "." or ".s"

    std::size_t unitLength = 0;
    while (unitLength < text.size() && text[unitLength] != '.' && !isDigit(text[unitLength])) {
      ++unitLength;
    }
    const std::string_view unitName = text.substr(0, unitLength);
    text.remove_prefix(unitLength);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unitName) unit = &candidate;
    }
    if (unit == nullptr) return std::nullopt;

    uint64_t value = *whole;
    if (value > kSignedLimit / unit->nanoseconds) return std::nullopt;
    value *= unit->nanoseconds;
    if (fraction.digits > 0) {
      // A double is exact enough here: a fraction of the largest unit is under 2^42 ns.
      value += static_cast<uint64_t>(static_cast<double>(fraction.digits) *
                                     (static_cast<double>(unit->nanoseconds) / fraction.scale));
      if (value > kSignedLimit) return std::nullopt;
    }
    total += value;
    if (total > kSignedLimit) return std::nullopt;
  }
  if (negative) {
    // 2^63 itself is the most negative length; unsigned negation then keeps its bits.
    return std::chrono::nanoseconds(static_cast<int64_t>(uint64_t{0} - total));
  }
  if (total == kSignedLimit) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

std::string FormatDuration(std::chrono::nanoseconds length) {
  // The longest is "-2562047h47m16.854775808s".
  std::array<char, 32> out{};
  std::size_t start = out.size();
  const bool negative = length.count() < 0;
  uint64_t rest = static_cast<uint64_t>(length.count());
  if (negative) rest = uint64_t{0} - rest;

  out[--start] = 's';
  if (rest == 0) {
    out[--start] = '0';
  } else if (rest < 1'000'000'000) {
    int digits = 0;
    if (rest < 1'000) {
      out[--start] = 'n';
    } else if (rest < 1'000'000) {
      digits = 3;
      out[--start] = '\xb5';  // the micro sign in UTF-8: C2 B5
      out[--start] = '\xc2';
    } else {
      digits = 6;
      out[--start] = 'm';
    }
    start = putFraction(out, start, rest, digits);
    start = putInt(out, start, rest);
  } else {
    start = putFraction(out, start, rest, 9);
    start = putInt(out, start, rest % 60);
    rest /= 60;
    // Hours are the largest unit: days differ in length.
    if (rest > 0) {
      out[--start] = 'm';
      start = putInt(out, start, rest % 60);
      rest /= 60;
      if (rest > 0) {
        out[--start] = 'h';
        start = putInt(out, start, rest);
      }
    }
  }
  if (negative) out[--start] = '-';
  return std::string(out.data() + start, out.size() - start);
}

std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds length,
                                       std::chrono::nanoseconds multiple) {
  using Limits = std::numeric_limits<int64_t>;
  const int64_t d = length.count();
  const int64_t m = multiple.count();
  if (m <= 0) return length;
  int64_t remainder = d % m;
  // remainder + remainder < m, without overflow: both are non-negative here.
  const auto lessThanHalf = [m](int64_t r) {
    return static_cast<uint64_t>(r) + static_cast<uint64_t>(r) < static_cast<uint64_t>(m);
  };
  if (d < 0) {
    remainder = -remainder;
    if (lessThanHalf(remainder)) return std::chrono::nanoseconds(d + remainder);
    if (d >= Limits::min() + (m - remainder)) return std::chrono::nanoseconds(d - (m - remainder));
    return std::chrono::nanoseconds(Limits::min());
  }
  if (lessThanHalf(remainder)) return std::chrono::nanoseconds(d - remainder);
  if (d <= Limits::max() - (m - remainder)) return std::chrono::nanoseconds(d + (m - remainder));
  return std::chrono::nanoseconds(Limits::max());
}

std::string FormatDurationToTenth(std::chrono::nanoseconds length) {
  return FormatDuration(RoundDuration(length, std::chrono::milliseconds(100)));
}

}  // namespace base
