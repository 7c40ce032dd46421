// The zone file reader over arbitrary bytes, and the rule reader over the same bytes as
// text. A zone that loads must give, for every instant, an offset within 26 hours of UTC
// and a span that holds the instant, with spans that follow on from each other; the
// cutoff computed in it must not fail either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "civil_time/local_time.h"
#include "civil_time/time.h"
#include "civil_time/tz_rule.h"

namespace {

constexpr int32_t kLimit = 26 * 3600;

[[noreturn]] void Broken(const char* what, int64_t at, const civil_time::OffsetSpan& span) {
  std::fprintf(stderr, "%s at %lld: offset %d, span [%lld, %lld)\n", what,
               static_cast<long long>(at), span.offset, static_cast<long long>(span.start),
               static_cast<long long>(span.end));
  std::abort();
}

template <class Source>
void CheckSpan(const Source& source, int64_t at) {
  civil_time::OffsetSpan span = source.Lookup(at);
  if (span.offset < -kLimit || span.offset > kLimit) Broken("offset out of range", at, span);
  bool holds = span.start <= at && (at < span.end || (at == INT64_MAX && span.end == INT64_MAX));
  if (!holds) Broken("span does not hold its instant", at, span);
}

// Steps from span to span; each must begin where the one before ended.
template <class Source>
void Walk(const Source& source, int64_t from, int steps) {
  int64_t at = from;
  for (int i = 0; i < steps; ++i) {
    civil_time::OffsetSpan span = source.Lookup(at);
    CheckSpan(source, at);
    if (span.end == INT64_MAX) return;
    civil_time::OffsetSpan next = source.Lookup(span.end);
    if (next.start != span.end) Broken("next span does not start where this one ends", at, span);
    at = span.end;
  }
}

template <class Source>
void CheckAll(const Source& source) {
  for (int64_t at : {INT64_MIN, INT64_MIN + 1, int64_t{-1}, int64_t{0}, int64_t{1'700'000'000},
                     INT64_MAX - 1, INT64_MAX}) {
    CheckSpan(source, at);
  }
  Walk(source, INT64_MIN, 50);
  Walk(source, -(int64_t{1} << 31), 400);
  Walk(source, int64_t{1} << 31, 50);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto zone = civil_time::Zone::FromTzif(bytes)) {
    CheckAll(*zone);
    for (int64_t at : {INT64_MIN, int64_t{0}, int64_t{1'700'000'000}, INT64_MAX}) {
      for (int64_t days : {int64_t{-400}, int64_t{1}, int64_t{30}, INT64_MAX}) {
        civil_time::Time cutoff = civil_time::Cutoff(civil_time::Time::FromUnix(at), days, *zone);
        if (cutoff.OffsetSeconds() < -kLimit || cutoff.OffsetSeconds() > kLimit) {
          Broken("cutoff offset out of range", at, zone->Lookup(at));
        }
      }
    }
  }
  if (bytes.size() < 256) {
    if (auto rule = civil_time::TzRule::Parse(bytes)) CheckAll(*rule);
  }
  return 0;
}
