// -keep-newest: which of a folder's direct children are the newest few, which no age
// makes due. Only the newest K keys are held while a listing streams by, so a folder of
// any size costs memory for K items.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "civil_time/time.h"
#include "drive/file_list.h"

namespace clean {

// How an item ranks: by the later of its two times, then by its creation time, then by
// its name and then its file ID compared byte by byte; the greater ranks newer, and a
// time the service did not send ranks below any time.
struct RankKey {
  std::optional<civil_time::Time> latest;
  std::optional<civil_time::Time> created;
  std::string name;
  std::string fileId;
};

RankKey KeyOf(const drive::File& file);
// Whether `a` ranks newer than `b`.
bool Newer(const RankKey& a, const RankKey& b);

class NewestRanking {
 public:
  explicit NewestRanking(int64_t keep) : keep_(keep) {}

  void Offer(const drive::File& file);
  // Once every child has been offered: the rank (1: the newest) of each file ID kept.
  std::map<std::string, int64_t> Ranks() &&;

 private:
  int64_t keep_;
  // A heap whose front is the oldest of the newest held so far.
  std::vector<RankKey> heap_;
};

}  // namespace clean
