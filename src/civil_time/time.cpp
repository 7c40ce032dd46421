// Reading the service's RFC 3339 timestamps and writing them back: as the report's wall
// clock, and as RFC 3339 for the wire and the audit log. Only the one textual form the
// service uses is accepted; this is not a general date parser and it never consults the
// process's time zone.
#include "civil_time/time.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "base/int_math.h"

namespace civil_time {
namespace {

namespace chr = std::chrono;

constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Cursor over the text with the few reads the grammar needs.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Exactly `width` decimal digits.
  std::optional<int> Digits(size_t width) {
    if (text_.size() - pos_ < width) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += width;
    return value;
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool AtDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The value goes into the message quoted, with bytes that would garble a terminal escaped.
// Not base::Quote: this message has a fixed, plainer form of its own (its tests hold it to
// it): every control byte as \xHH (a line feed is \x0a, not \n), and all other bytes as
// they came, so the text reads as the service sent it, non-ASCII and all.
std::string quoteBytes(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      // Four characters always fit, so the count need not be looked at.
      (void)std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::unexpected<base::Error> parseError(std::string_view text, std::string_view reason) {
  return base::Fail("parsing time " + quoteBytes(text) + " as RFC 3339: " + std::string(reason));
}

}  // namespace

base::Result<Time> Time::ParseRFC3339(std::string_view text) {
  Scanner in(text);
  auto year = in.Digits(4);
  if (!year || !in.Take('-')) return parseError(text, "expected a date of the form YYYY-MM-DD");
  auto month = in.Digits(2);
  if (!month || !in.Take('-')) return parseError(text, "expected a date of the form YYYY-MM-DD");
  auto day = in.Digits(2);
  if (!day) return parseError(text, "expected a date of the form YYYY-MM-DD");
  if (!in.Take('T')) return parseError(text, "expected \"T\" between date and time");
  auto hour = in.Digits(2);
  if (!hour || !in.Take(':')) return parseError(text, "expected a time of the form hh:mm:ss");
  auto minute = in.Digits(2);
  if (!minute || !in.Take(':')) return parseError(text, "expected a time of the form hh:mm:ss");
  auto second = in.Digits(2);
  if (!second) return parseError(text, "expected a time of the form hh:mm:ss");

  int32_t nanos = 0;
  if (in.Take('.') || in.Take(',')) {
    if (!in.AtDigit()) return parseError(text, "expected digits after the decimal mark");
    // Digits beyond the ninth are below a nanosecond and are dropped, not rounded.
    int place = 100'000'000;
    while (in.AtDigit()) {
      nanos += *in.Digits(1) * place;
      place /= 10;
    }
  }

  int32_t offset = 0;
  if (!in.Take('Z')) {
    int sign = in.Take('+') ? 1 : in.Take('-') ? -1 : 0;
    if (sign == 0) return parseError(text, "expected \"Z\" or a zone offset of the form +hh:mm");
    auto offHour = in.Digits(2);
    std::optional<int> offMinute;
    if (offHour && in.Take(':')) offMinute = in.Digits(2);
    if (!offMinute) return parseError(text, "expected a zone offset of the form +hh:mm");
    if (*offHour > 23 || *offMinute > 59) return parseError(text, "zone offset out of range");
    offset = sign * (*offHour * 3600 + *offMinute * 60);
  }
  if (!in.AtEnd()) return parseError(text, "extra text after the time");

  chr::year_month_day date{chr::year(*year), chr::month(*month), chr::day(*day)};
  if (!date.month().ok()) return parseError(text, "month out of range");
  if (!date.ok()) return parseError(text, "day out of range");
  if (*hour > 23) return parseError(text, "hour out of range");
  if (*minute > 59) return parseError(text, "minute out of range");
  // A leap second cannot be held as an instant of its own, so it is refused.
  if (*second > 59) return parseError(text, "second out of range");

  int64_t days = chr::sys_days(date).time_since_epoch().count();
  int64_t wall =
      days * base::kSecondsPerDay + int64_t{*hour} * 3600 + int64_t{*minute} * 60 + *second;
  return FromUnix(wall - offset, nanos, offset);
}

std::string Time::ReportText() const {
  // Precondition inherited from the callers: a time read from text, so the year fits.
  int64_t wall = seconds_ + offset_;
  int64_t days = base::FloorDiv(wall, base::kSecondsPerDay);
  int64_t secondOfDay = wall - days * base::kSecondsPerDay;
  chr::year_month_day date{chr::sys_days(chr::days(days))};
  char text[32];
  // The year of a time read from text has four digits, so the text always fits.
  (void)std::snprintf(text, sizeof text, "%02u/%s/%04d %02d:%02d:%02d", unsigned(date.day()),
                      kMonthNames[unsigned(date.month()) - 1], int(date.year()),
                      int(secondOfDay / 3600), int(secondOfDay / 60 % 60), int(secondOfDay % 60));
  return text;
}

std::string Time::Rfc3339(int fractionDigits) const {
  // Saturating, so that Min() and Max() (offset 0) and any offset near them stay defined.
  const int64_t wall = base::SaturatingAdd(seconds_, int64_t{offset_});
  const int64_t days = base::FloorDiv(wall, base::kSecondsPerDay);
  // Not wall - days * kSecondsPerDay: for the earliest instants that product leaves int64.
  const int64_t secondOfDay =
      (wall % base::kSecondsPerDay + base::kSecondsPerDay) % base::kSecondsPerDay;
  // The civil date of a day count, in 64 bits (chrono's year is an int and would overflow
  // for the saturated instants): H. Hinnant's days-to-civil algorithm.
  const int64_t shifted = days + 719468;
  const int64_t era = base::FloorDiv(shifted, 146097);
  const int64_t dayOfEra = shifted - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  char text[96];
  // NOLINTNEXTLINE(cert-err33-c): 96 bytes hold any int64 year and the rest.
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(secondOfDay / 3600),
                static_cast<long long>(secondOfDay / 60 % 60),
                static_cast<long long>(secondOfDay % 60));
  std::string out = text;
  if (fractionDigits != 0) {
    // NOLINTNEXTLINE(cert-err33-c): nine digits always fit.
    std::snprintf(text, sizeof text, "%09d", static_cast<int>(nanos_));
    std::string_view digits = text;
    if (fractionDigits < 0) {
      digits =
          nanos_ == 0 ? std::string_view() : digits.substr(0, digits.find_last_not_of('0') + 1);
    } else {
      digits = digits.substr(0, static_cast<size_t>(fractionDigits > 9 ? 9 : fractionDigits));
    }
    if (!digits.empty()) {
      out += '.';
      out += digits;
    }
  }
  if (offset_ == 0) return out + "Z";
  const int32_t magnitude = offset_ < 0 ? -offset_ : offset_;
  // NOLINTNEXTLINE(cert-err33-c): offsets are under 100 hours, so the text always fits.
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset_ < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return out + text;
}

}  // namespace civil_time
