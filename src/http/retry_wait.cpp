// Retry-After and the backoff. Dates are read strictly in their three fixed forms; any
// other text falls back to the backoff rather than guessing what the service meant.
#include "http/retry_wait.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace http {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Reads the text a piece at a time; any piece that does not match spoils the whole.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Literal(std::string_view expected) {
    if (!text_.starts_with(expected)) return ok_ = false;
    text_.remove_prefix(expected.size());
    return true;
  }
  // Exactly `count` digits; a leading blank stands for a zero where `padded` allows it.
  int Digits(std::size_t count, bool padded = false) {
    if (text_.size() < count) {
      ok_ = false;
      return 0;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[i];
      if (padded && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') ok_ = false;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return value;
  }
  // One of `names`; returns its index.
  template <std::size_t N>
  int OneOf(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (text_.starts_with(names[i])) {
        text_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return 0;
  }
  bool Done() const { return ok_ && text_.empty(); }

 private:
  std::string_view text_;
  bool ok_ = true;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

void readClock(Reader& reader, Fields& fields) {
  fields.hour = reader.Digits(2);
  reader.Literal(":");
  fields.minute = reader.Digits(2);
  reader.Literal(":");
  fields.second = reader.Digits(2);
}

std::optional<TimePoint> toTimePoint(const Fields& fields) {
  const std::chrono::year_month_day date{std::chrono::year(fields.year),
                                         std::chrono::month(static_cast<unsigned>(fields.month)),
                                         std::chrono::day(static_cast<unsigned>(fields.day))};
  // Second 60 is a leap second, which the system clock does not count.
  if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 60) {
    return std::nullopt;
  }
  return std::chrono::sys_days(date) + std::chrono::hours(fields.hour) +
         std::chrono::minutes(fields.minute) + seconds(std::min(fields.second, 59));
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<TimePoint> imfFixdate(std::string_view text) {
  Reader reader(text);
  Fields fields;
  reader.OneOf(kDays);
  reader.Literal(", ");
  fields.day = reader.Digits(2);
  reader.Literal(" ");
  fields.month = reader.OneOf(kMonths) + 1;
  reader.Literal(" ");
  fields.year = reader.Digits(4);
  reader.Literal(" ");
  readClock(reader, fields);
  reader.Literal(" GMT");
  if (!reader.Done()) return std::nullopt;
  return toTimePoint(fields);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<TimePoint> rfc850Date(std::string_view text, TimePoint now) {
  Reader reader(text);
  Fields fields;
  reader.OneOf(kLongDays);
  reader.Literal(", ");
  fields.day = reader.Digits(2);
  reader.Literal("-");
  fields.month = reader.OneOf(kMonths) + 1;
  reader.Literal("-");
  const int shortYear = reader.Digits(2);
  reader.Literal(" ");
  readClock(reader, fields);
  reader.Literal(" GMT");
  if (!reader.Done()) return std::nullopt;
  // RFC 9110: a year more than 50 years ahead is the latest past year ending the same.
  const int thisYear = static_cast<int>(
      std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now)).year());
  fields.year = thisYear / 100 * 100 + shortYear;
  if (fields.year > thisYear + 50) fields.year -= 100;
  return toTimePoint(fields);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<TimePoint> asctimeDate(std::string_view text) {
  Reader reader(text);
  Fields fields;
  reader.OneOf(kDays);
  reader.Literal(" ");
  fields.month = reader.OneOf(kMonths) + 1;
  reader.Literal(" ");
  fields.day = reader.Digits(2, /*padded=*/true);
  reader.Literal(" ");
  readClock(reader, fields);
  reader.Literal(" ");
  fields.year = reader.Digits(4);
  if (!reader.Done()) return std::nullopt;
  return toTimePoint(fields);
}

// Delta-seconds. Any number past some 30 years is as good as "very long", and keeps the
// wait within what nanoseconds hold.
std::optional<seconds> deltaSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr int64_t kCap = 1'000'000'000;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(kCap, value * 10 + (c - '0'));
  }
  return seconds(value);
}

// The service's own throttling header: the wait in milliseconds, digits only.
std::optional<nanoseconds> xRetryAfter(const Response& reply) {
  const auto value = reply.HeaderValue("x-retry-after");
  if (!value || value->empty()) return std::nullopt;
  // Past some 30 years any number means "very long", as for delta-seconds.
  constexpr int64_t kCap = 1'000'000'000'000;
  int64_t millis = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    millis = std::min(kCap, millis * 10 + (c - '0'));
  }
  return std::chrono::milliseconds(millis);
}

// The wait a reply's Retry-After asks for, when it has one that can be read; else the
// one its x-retry-after asks for.
std::optional<nanoseconds> retryAfter(const Response& reply, TimePoint now) {
  const auto value = reply.HeaderValue("Retry-After");
  if (!value) return xRetryAfter(reply);
  if (const auto delta = deltaSeconds(*value)) return *delta;
  const auto date = ParseHttpDate(*value, now);
  if (!date) return xRetryAfter(reply);
  // The service's clock and ours may differ; its own Date says what "now" meant to it.
  TimePoint reference = now;
  if (const auto sent = reply.HeaderValue("Date")) {
    if (const auto serviceNow = ParseHttpDate(*sent, now)) reference = *serviceNow;
  }
  return std::max(nanoseconds(0), *date - reference);
}

}  // namespace

std::optional<TimePoint> ParseHttpDate(std::string_view text, TimePoint now) {
  if (auto date = imfFixdate(text)) return date;
  if (auto date = rfc850Date(text, now)) return date;
  return asctimeDate(text);
}

RetryWait WaitBeforeRetry(int retry, const Response* reply, TimePoint now,
                          const UnitRandom& random) {
  if (reply != nullptr) {
    if (const auto asked = retryAfter(*reply, now)) {
      if (*asked > kLongestRetryAfter) return RetryWait{.giveUp = true, .wait = *asked};
      return RetryWait{.giveUp = false, .wait = *asked};
    }
  }
  // 2^6 s is past the longest backoff already, and larger shifts would overflow.
  const int doublings = std::clamp(retry - 1, 0, 6);
  const nanoseconds ceiling =
      std::min<nanoseconds>(kLongestBackoff, seconds(int64_t{1} << doublings));
  const nanoseconds half = ceiling / 2;
  const double draw = std::clamp(random(), 0.0, 1.0);
  return RetryWait{
      .giveUp = false,
      .wait = half + nanoseconds(static_cast<int64_t>(draw * static_cast<double>(half.count())))};
}

}  // namespace http
