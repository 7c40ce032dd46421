#include "civil_time/tz_rule.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "base/int_math.h"

namespace civil_time {
namespace {

using base::kSecondsPerDay;
// The Gregorian calendar, weekdays included, repeats every 400 years, and so does a rule.
constexpr int64_t kCycleSeconds = 146097 * kSecondsPerDay;
constexpr int kMaxOffsetHours = 24;
constexpr int kMaxTimeHours = 167;

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Eat(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // One to `maxDigits` decimal digits.
  std::optional<int> Number(int maxDigits) {
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && isDigit(Peek())) {
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  // A zone name: three or more letters, or three or more of [A-Za-z0-9+-] inside <>.
  bool Name() {
    const bool quoted = Eat('<');
    size_t length = 0;
    while (!AtEnd() &&
           (isAlpha(Peek()) || (quoted && (isDigit(Peek()) || Peek() == '+' || Peek() == '-')))) {
      ++pos_;
      ++length;
    }
    if (quoted && !Eat('>')) return false;
    return length >= 3;
  }

  // [+|-]h[:mm[:ss]] as signed seconds.
  std::optional<int32_t> Hms(int maxHours) {
    int sign = 1;
    if (Eat('-')) {
      sign = -1;
    } else {
      Eat('+');
    }
    const auto hours = Number(3);
    if (!hours || *hours > maxHours) return std::nullopt;
    int minutes = 0;
    int seconds = 0;
    if (Eat(':')) {
      const auto m = Number(2);
      if (!m || *m > 59) return std::nullopt;
      minutes = *m;
      if (Eat(':')) {
        const auto s = Number(2);
        if (!s || *s > 59) return std::nullopt;
        seconds = *s;
      }
    }
    return sign * (*hours * 3600 + minutes * 60 + seconds);
  }

  // Jn, n or Mm.w.d, then an optional /time.
  std::optional<TzRule::Change> Change() {
    using Kind = TzRule::Change::Kind;
    TzRule::Change change;
    if (Eat('J')) {
      const auto n = Number(3);
      if (!n || *n < 1 || *n > 365) return std::nullopt;
      change.kind = Kind::kJulian;
      change.number = *n;
    } else if (Eat('M')) {
      const auto month = Number(2);
      if (!month || *month < 1 || *month > 12 || !Eat('.')) return std::nullopt;
      const auto week = Number(1);
      if (!week || *week < 1 || *week > 5 || !Eat('.')) return std::nullopt;
      const auto weekday = Number(1);
      if (!weekday || *weekday > 6) return std::nullopt;
      change.kind = Kind::kMonthWeekDay;
      change.number = *month;
      change.week = *week;
      change.weekday = *weekday;
    } else {
      const auto n = Number(3);
      if (!n || *n > 365) return std::nullopt;
      change.kind = Kind::kZeroBased;
      change.number = *n;
    }
    if (Eat('/')) {
      const auto time = Hms(kMaxTimeHours);
      if (!time) return std::nullopt;
      change.time = *time;
    }
    return change;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

  std::string_view text_;
  size_t pos_ = 0;
};

// The instant of `change` in `year`; `offsetBefore` is the offset its local time is read in.
int64_t changeToUtc(int64_t year, const TzRule::Change& change, int32_t offsetBefore) {
  using namespace std::chrono;
  using Kind = TzRule::Change::Kind;
  const std::chrono::year y{static_cast<int>(year)};
  const int64_t jan1 = sys_days{y / January / 1}.time_since_epoch().count();
  int64_t day = 0;
  switch (change.kind) {
    case Kind::kJulian:
      // Jn never counts 29 February, so J60 is always 1 March.
      day = jan1 + change.number - 1 + (y.is_leap() && change.number >= 60 ? 1 : 0);
      break;
    case Kind::kZeroBased:
      day = jan1 + change.number;
      break;
    case Kind::kMonthWeekDay: {
      const month m{static_cast<unsigned>(change.number)};
      const sys_days first{y / m / 1};
      const int64_t last = sys_days{y / m / std::chrono::last}.time_since_epoch().count();
      const int firstWeekday = static_cast<int>(weekday{first}.c_encoding());
      day = first.time_since_epoch().count() + (change.weekday - firstWeekday + 7) % 7 +
            int64_t{change.week - 1} * 7;
      // Week 5 means the last such weekday of the month.
      while (day > last) day -= 7;
      break;
    }
  }
  return day * kSecondsPerDay + change.time - offsetBefore;
}

}  // namespace

std::optional<TzRule> TzRule::Parse(std::string_view text) {
  Scanner scanner(text);
  TzRule rule;
  if (!scanner.Name()) return std::nullopt;
  // The text counts offsets west of UTC; everything else here counts them east.
  const auto stdOffset = scanner.Hms(kMaxOffsetHours);
  if (!stdOffset) return std::nullopt;
  rule.stdOffset_ = -*stdOffset;
  if (scanner.AtEnd()) return rule;

  if (!scanner.Name()) return std::nullopt;
  rule.hasDst_ = true;
  rule.dstOffset_ = rule.stdOffset_ + 3600;
  if (!scanner.AtEnd() && scanner.Peek() != ',') {
    const auto dstOffset = scanner.Hms(kMaxOffsetHours);
    if (!dstOffset) return std::nullopt;
    rule.dstOffset_ = -*dstOffset;
  }
  if (scanner.AtEnd()) {
    // Daylight time without its days: the customary default, second Sunday of March to
    // first Sunday of November at 02:00.
    rule.dstStart_ = {Change::Kind::kMonthWeekDay, 3, 2, 0, 2 * 3600};
    rule.dstEnd_ = {Change::Kind::kMonthWeekDay, 11, 1, 0, 2 * 3600};
    return rule;
  }
  if (!scanner.Eat(',')) return std::nullopt;
  const auto start = scanner.Change();
  if (!start || !scanner.Eat(',')) return std::nullopt;
  const auto end = scanner.Change();
  if (!end || !scanner.AtEnd()) return std::nullopt;
  rule.dstStart_ = *start;
  rule.dstEnd_ = *end;
  return rule;
}

OffsetSpan TzRule::Lookup(int64_t unixSeconds) const {
  if (!hasDst_) return {stdOffset_, INT64_MIN, INT64_MAX};

  // Work one cycle from the epoch at most, so no year or second count can overflow, and
  // move the answer back by whole cycles.
  const int64_t near = unixSeconds % kCycleSeconds;
  const int64_t shift = unixSeconds - near;
  const std::chrono::year_month_day date{
      std::chrono::sys_days{std::chrono::days{base::FloorDiv(near, kSecondsPerDay)}}};
  const int64_t year = static_cast<int>(date.year());

  struct Event {
    int64_t at;
    bool toDst;
  };
  // Changes are at most a week off their year (times up to 167h), so those of two years
  // before and after surely bracket `near`.
  std::array<Event, 10> events{};
  for (int64_t i = 0; i < 5; ++i) {
    const int64_t y = year - 2 + i;
    events[2 * i] = {changeToUtc(y, dstStart_, stdOffset_), true};
    events[2 * i + 1] = {changeToUtc(y, dstEnd_, dstOffset_), false};
  }
  // At equal instants the change to daylight time comes last, so a rule that ends daylight
  // time on the instant the next year's begins means daylight time all year.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.at != b.at ? a.at < b.at : (!a.toDst && b.toDst);
  });
  const auto next = std::upper_bound(events.begin(), events.end(), near,
                                     [](int64_t t, const Event& e) { return t < e.at; });
  const Event& current = *(next - 1);
  return {current.toDst ? dstOffset_ : stdOffset_, saturatingAdd(current.at, shift),
          saturatingAdd(next->at, shift)};
}

}  // namespace civil_time
