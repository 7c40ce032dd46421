#include "civil_time/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/int_math.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace civil_time {
namespace {

using base::kSecondsPerDay;
// Real zone files are a few KiB; the cap keeps a TZ naming a huge file from being read.
constexpr size_t kMaxZoneFileSize = size_t{256} * 1024;
// Offsets zone files may hold, about -25h to +26h.
constexpr int32_t kMinOffset = -89999;
constexpr int32_t kMaxOffset = 93599;

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  size_t Left() const { return data_.size() - pos_; }
  std::string_view Take(size_t n) {
    const auto bytes = data_.substr(pos_, n);
    pos_ += bytes.size();
    return bytes;
  }
  uint64_t Unsigned(size_t width) {
    uint64_t value = 0;
    for (const char c : Take(width)) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
  }
  // Big-endian two's complement of 4 or 8 bytes.
  int64_t Signed(size_t width) {
    const uint64_t value = Unsigned(width);
    if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(value));
    return static_cast<int64_t>(value);
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

struct Header {
  char version = 0;
  uint64_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;

  uint64_t DataSize(size_t timeSize) const {
    return timecnt * (timeSize + 1) + typecnt * 6 + charcnt + leapcnt * (timeSize + 4) + isstdcnt +
           isutcnt;
  }
};

// `timeSize` is 4 for the first data block and 8 for the one version 2 and later add.
base::Result<Header> readHeader(ByteReader& reader, size_t timeSize) {
  if (reader.Left() < 44 || reader.Take(4) != "TZif") return base::Fail("not a TZif zone file");
  Header header;
  header.version = reader.Take(1)[0];
  // Version 4 differs from 2 and 3 only in leap-second details, which are not used here.
  if (header.version != '\0' && (header.version < '2' || header.version > '4')) {
    return base::Fail("unknown TZif version");
  }
  reader.Take(15);
  for (uint64_t* count : {&header.isutcnt, &header.isstdcnt, &header.leapcnt, &header.timecnt,
                          &header.typecnt, &header.charcnt}) {
    *count = reader.Unsigned(4);
  }
  if (header.typecnt == 0) return base::Fail("zone file without local time types");
  if (reader.Left() < header.DataSize(timeSize)) {
    return base::Fail("truncated zone file");
  }
  return header;
}

base::Result<std::string> readSmallFile(const std::string& path) {
  // Non-blocking, so a TZ naming a FIFO cannot stall the run; only regular files count.
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int fd = file.Get();
  if (fd < 0) return base::Fail("cannot open " + path + ": " + base::ErrnoText(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return base::Fail(path + " is not a file");
  auto content = base::ReadAll(fd, kMaxZoneFileSize);
  if (!content && content.error() == EFBIG)
    return base::Fail(path + " is too large for a zone file");
  if (!content) {
    return base::Fail("cannot read " + path + ": " + base::ErrnoText(content.error()));
  }
  return std::move(*content);
}

std::optional<Zone> loadFile(const std::string& path) {
  auto zone = Zone::FromFile(path);
  // Callers fall back to the next source and finally to UTC without a message, as the
  // TZ convention has it, so why a file failed is not needed.
  if (!zone) return std::nullopt;
  return std::move(*zone);
}

}  // namespace

base::Result<Zone> Zone::FromTzif(std::string_view data) {
  ByteReader reader(data);
  auto header = readHeader(reader, 4);
  if (!header) return std::unexpected(header.error());
  size_t timeSize = 4;
  if (header->version != '\0') {
    // Version 2 and later repeat the data with 64-bit times after the 32-bit block.
    reader.Take(header->DataSize(4));
    header = readHeader(reader, 8);
    if (!header) return std::unexpected(header.error());
    timeSize = 8;
  }

  Zone zone;
  zone.transitions_.reserve(header->timecnt);
  for (uint64_t i = 0; i < header->timecnt; ++i) {
    const int64_t at = reader.Signed(timeSize);
    if (!zone.transitions_.empty() && at <= zone.transitions_.back()) {
      return base::Fail("zone file transitions out of order");
    }
    zone.transitions_.push_back(at);
  }
  std::vector<uint8_t> typeIndexes;
  for (const char c : reader.Take(header->timecnt)) {
    typeIndexes.push_back(static_cast<uint8_t>(c));
  }
  std::vector<int32_t> typeOffsets;
  for (uint64_t i = 0; i < header->typecnt; ++i) {
    const int64_t offset = reader.Signed(4);
    reader.Take(2);  // isdst and the abbreviation index
    if (offset < kMinOffset || offset > kMaxOffset)
      return base::Fail("zone file offset out of range");
    typeOffsets.push_back(static_cast<int32_t>(offset));
  }
  for (const uint8_t index : typeIndexes) {
    if (index >= typeOffsets.size()) return base::Fail("zone file type index out of range");
    zone.offsetsAfter_.push_back(typeOffsets[index]);
  }
  zone.offsetBefore_ = typeOffsets[0];
  reader.Take(header->DataSize(timeSize) - header->timecnt * (timeSize + 1) - header->typecnt * 6);

  if (timeSize == 8) {
    // The footer is "\n" rule "\n". One that is missing or cannot be read leaves the last
    // transition's offset in force, which is what files without a footer mean.
    const std::string_view rest = reader.Take(reader.Left());
    if (rest.size() >= 2 && rest[0] == '\n') {
      const size_t close = rest.find('\n', 1);
      if (close != std::string_view::npos) zone.rule_ = TzRule::Parse(rest.substr(1, close - 1));
    }
  }
  return zone;
}

base::Result<Zone> Zone::FromFile(const std::string& path) {
  const auto data = readSmallFile(path);
  if (!data) return std::unexpected(data.error());
  auto zone = FromTzif(*data);
  if (!zone) return base::Fail("zone file " + path + ": " + zone.error().text);
  return zone;
}

OffsetSpan Zone::Lookup(int64_t unixSeconds) const {
  if (transitions_.empty()) {
    if (rule_) return rule_->Lookup(unixSeconds);
    return {offsetBefore_, INT64_MIN, INT64_MAX};
  }
  if (unixSeconds < transitions_.front()) {
    return {offsetBefore_, INT64_MIN, transitions_.front()};
  }
  const size_t i = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds) -
                   transitions_.begin() - 1;
  if (i + 1 < transitions_.size()) {
    return {offsetsAfter_[i], transitions_[i], transitions_[i + 1]};
  }
  if (!rule_) return {offsetsAfter_[i], transitions_[i], INT64_MAX};
  OffsetSpan span = rule_->Lookup(unixSeconds);
  span.start = std::max(span.start, transitions_[i]);
  return span;
}

Zone LoadZoneFromEnv(std::optional<std::string_view> tz, std::string_view localZoneFile,
                     std::span<const std::string_view> dirs) {
  if (!tz) return loadFile(std::string(localZoneFile)).value_or(Zone());
  std::string_view name = *tz;
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty() || name == "UTC") return Zone();
  if (name.starts_with('/')) return loadFile(std::string(name)).value_or(Zone());
  for (const std::string_view dir : dirs) {
    std::string path(dir);
    if (!path.ends_with('/')) path += '/';
    path += name;
    if (auto zone = loadFile(path)) return std::move(*zone);
  }
  return Zone();
}

Zone LocalZone() {
  const char* tz = std::getenv("TZ");
  return LoadZoneFromEnv(tz ? std::optional<std::string_view>(tz) : std::nullopt, kLocalZoneFile,
                         kZoneDirs);
}

Time Cutoff(Time now, int64_t days, const Zone& zone) {
  // Splitting into days first keeps the local reading from overflowing near the ends of
  // the range: the offset only moves the second of the day, by at most about a day.
  int64_t localDay = now.UnixSeconds() / kSecondsPerDay;
  int64_t second = now.UnixSeconds() % kSecondsPerDay + zone.Offset(now.UnixSeconds());
  const int64_t carry = base::FloorDiv(second, kSecondsPerDay);
  localDay += carry;
  second -= carry * kSecondsPerDay;

  int64_t day = 0;
  if (__builtin_sub_overflow(localDay, days, &day)) return days > 0 ? Time::Min() : Time::Max();
  int64_t wall = 0;  // the wall clock read as if it were UTC
  if (__builtin_mul_overflow(day, kSecondsPerDay, &wall) ||
      __builtin_add_overflow(wall, second, &wall)) {
    return day < 0 ? Time::Min() : Time::Max();
  }

  OffsetSpan span = zone.Lookup(wall);
  int64_t utc = 0;
  const bool utcOutOfRange = __builtin_sub_overflow(wall, span.offset, &utc);
  if (utcOutOfRange || utc < span.start || utc >= span.end) {
    // A change lies between the wall reading and the instant it gives: the offset at that
    // instant decides. Past the ends of the range the offset at the end stands in.
    if (utcOutOfRange) utc = span.offset > 0 ? INT64_MIN : INT64_MAX;
    span = zone.Lookup(utc);
  }
  int64_t result = 0;
  if (__builtin_sub_overflow(wall, span.offset, &result)) {
    return span.offset > 0 ? Time::Min() : Time::Max();
  }
  return Time::FromUnix(result, now.Nanos(), zone.Offset(result));
}

Time Now(const Zone& zone) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  const int64_t unix = seconds.count();
  return Time::FromUnix(unix, static_cast<int32_t>(nanos.count()), zone.Offset(unix));
}

}  // namespace civil_time
