// The RFC 3339 reader over arbitrary text. A time it accepts must hold the wall clock and
// offset the text wrote, read here independently of the reader, and must survive being
// written by the codec and read back: same instant, same nanoseconds, same offset.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "civil_time/time.h"
#include "json/json.h"

namespace {

struct Stamp {
  std::optional<civil_time::Time> At;
};

constexpr auto WireFields(std::type_identity<Stamp>) {
  return std::tuple{json::F("at", &Stamp::At)};
}

[[noreturn]] void Broken(std::string_view what, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", int(what.size()), what.data(), int(text.size()),
               text.data());
  std::abort();
}

int Number(std::string_view text, size_t pos, size_t width) {
  int value = 0;
  for (size_t i = pos; i < pos + width; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Nanoseconds of the fraction after the seconds, truncated, and the offset from the end.
struct Written {
  int64_t wallSeconds;  // since the epoch, as if the wall clock were UTC
  int32_t nanos;
  int32_t offset;
};

// Relies on the text having been accepted, so the fixed positions hold digits.
Written ReadWritten(std::string_view text) {
  namespace chr = std::chrono;
  chr::year_month_day date{chr::year(Number(text, 0, 4)), chr::month(Number(text, 5, 2)),
                           chr::day(Number(text, 8, 2))};
  int64_t wall = int64_t{chr::sys_days(date).time_since_epoch().count()} * 86400 +
                 Number(text, 11, 2) * 3600 + Number(text, 14, 2) * 60 + Number(text, 17, 2);
  int32_t nanos = 0;
  size_t pos = 19;
  if (text[pos] == '.' || text[pos] == ',') {
    ++pos;
    for (int place = 100'000'000; pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
         ++pos, place /= 10) {
      nanos += (text[pos] - '0') * place;
    }
  }
  int32_t offset = 0;
  if (text[pos] != 'Z') {
    int sign = text[pos] == '-' ? -1 : 1;
    offset = sign * (Number(text, pos + 1, 2) * 3600 + Number(text, pos + 4, 2) * 60);
  }
  return {wall, nanos, offset};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto time = civil_time::Time::ParseRFC3339(text);
  if (!time) return 0;

  Written written = ReadWritten(text);
  if (time->OffsetSeconds() != written.offset) Broken("offset differs from the text", text);
  if (time->UnixSeconds() + time->OffsetSeconds() != written.wallSeconds) {
    Broken("wall clock differs from the text", text);
  }
  if (time->Nanos() != written.nanos) Broken("fraction differs from the text", text);

  std::string encoded = json::Encode(Stamp{*time});
  Stamp again;
  if (!json::Decode(encoded, again) || !again.At) Broken("written time does not read", encoded);
  if (*again.At != *time || again.At->OffsetSeconds() != time->OffsetSeconds()) {
    Broken("written time reads differently", encoded);
  }
  if (again.At->ReportText() != time->ReportText()) Broken("report text differs", encoded);
  return 0;
}
