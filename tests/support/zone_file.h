// Builds zone files (TZif, RFC 8536) byte by byte from their parts, for tests that need a
// zone no system ships: a malformed one, a made-up rule, a layout only some writers use.
// It checks nothing; a test that wants a broken file simply describes one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace support {

// One local time type. Converts from a bare offset so that a table of cases can list the
// types as `{3600, 7200}` when only offsets matter.
struct ZoneType {
  ZoneType(int32_t offset, bool isDst = false, std::string abbreviation = "")
      : offset(offset), isDst(isDst), abbreviation(std::move(abbreviation)) {}
  int32_t offset;
  bool isDst;
  std::string abbreviation;
};

struct ZoneFile {
  char version = '2';  // '\0' for version 1: one block of 32-bit times and no footer
  std::vector<int64_t> transitions;
  std::vector<uint8_t> transitionTypes;  // the type index of each transition
  std::vector<ZoneType> types = {0};
  std::string footer;  // the rule text after the last transition, without its line feeds
  // Version 2 and later repeat the data in a first block of 32-bit times that readers of
  // those versions skip. Slim writers put one type and nothing else there; with this set
  // the first block holds the whole zone, as older writers make it.
  bool fullFirstBlock = false;
};

namespace zone_file_internal {

inline void PutBig(std::string& out, uint64_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xff);
  }
}

inline void PutHeader(std::string& out, char version, uint64_t timeCount, uint64_t typeCount,
                      uint64_t charCount) {
  out += "TZif";
  out += version;
  out.append(15, '\0');
  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  for (const uint64_t count :
       {uint64_t{0}, uint64_t{0}, uint64_t{0}, timeCount, typeCount, charCount}) {
    PutBig(out, count, 4);
  }
}

}  // namespace zone_file_internal

inline std::string BuildZoneFile(const ZoneFile& zone) {
  using zone_file_internal::PutBig;
  using zone_file_internal::PutHeader;
  // Each abbreviation once, NUL-terminated; a zone with none still has the one empty
  // string every type can point at.
  std::string chars;
  std::vector<uint8_t> abbreviationAt;
  for (const ZoneType& type : zone.types) {
    const std::string entry = type.abbreviation + '\0';
    size_t at = chars.find(entry);
    if (at == std::string::npos) {
      at = chars.size();
      chars += entry;
    }
    abbreviationAt.push_back(static_cast<uint8_t>(at));
  }
  if (chars.empty()) chars = std::string(1, '\0');

  auto block = [&](std::string& out, int timeSize) {
    PutHeader(out, zone.version, zone.transitions.size(), zone.types.size(), chars.size());
    for (const int64_t t : zone.transitions) PutBig(out, static_cast<uint64_t>(t), timeSize);
    for (const uint8_t type : zone.transitionTypes) out += static_cast<char>(type);
    for (size_t i = 0; i < zone.types.size(); ++i) {
      PutBig(out, static_cast<uint32_t>(zone.types[i].offset), 4);
      out += static_cast<char>(zone.types[i].isDst ? 1 : 0);
      out += static_cast<char>(abbreviationAt[i]);
    }
    out += chars;
  };
  std::string out;
  if (zone.version == '\0') {
    block(out, 4);
    return out;
  }
  if (zone.fullFirstBlock) {
    block(out, 4);
  } else {
    PutHeader(out, zone.version, 0, 1, 1);
    out.append(6, '\0');  // one type: UTC, standard time, the empty abbreviation
    out += '\0';          // which is the whole character table
  }
  block(out, 8);
  return out + "\n" + zone.footer + "\n";
}

}  // namespace support
