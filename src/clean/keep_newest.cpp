/*
 * Ranks items by recency while holding at most K keys. Each item offered becomes a key; once K are
 * held, it must beat the oldest of them to get in, and a final sort turns the survivors into
 * ranks.
 */
#include "clean/keep_newest.h"

#include <algorithm>
#include <utility>

namespace clean {
namespace {

// An absent time sorts below every time.
std::strong_ordering compare(const std::optional<civil_time::Time>& a,
                             const std::optional<civil_time::Time>& b) {
  if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
  return *a <=> *b;
}

// The heap's order: the front is the item that ranks oldest.
bool heapOrder(const RankKey& a, const RankKey& b) { return Newer(a, b); }

}  // namespace

RankKey KeyOf(const drive::File& file) {
  RankKey key{file.CreatedAt, file.CreatedAt, file.Name, file.FileId};
  // With no update time, or one earlier than the creation time, the creation time stays the
  // latest.
  if (compare(file.UpdatedAt, key.latest) > 0) key.latest = file.UpdatedAt;
  return key;
}

bool Newer(const RankKey& a, const RankKey& b) {
  if (auto c = compare(a.latest, b.latest); c != 0) return c > 0;
  if (auto c = compare(a.created, b.created); c != 0) return c > 0;
  // std::string compares as unsigned bytes (char_traits<char>::compare).
  if (auto c = a.name.compare(b.name); c != 0) return c > 0;
  return a.fileId.compare(b.fileId) > 0;
}

void NewestRanking::Offer(const drive::File& file) {
  if (keep_ <= 0) return;
  RankKey key = KeyOf(file);
  if (static_cast<int64_t>(heap_.size()) == keep_) {
    if (!Newer(key, heap_.front())) return;
    // Moves the oldest key to the back, where the new one overwrites it; push_heap then restores
    // the order.
    std::ranges::pop_heap(heap_, heapOrder);
    heap_.back() = std::move(key);
  } else {
    heap_.push_back(std::move(key));
  }
  std::ranges::push_heap(heap_, heapOrder);
}

std::map<std::string, int64_t> NewestRanking::Ranks() && {
  // Newer counts as "less" here, so the newest sorts first and gets rank 1.
  std::ranges::sort(heap_, heapOrder);
  std::map<std::string, int64_t> ranks;
  int64_t rank = 0;
  for (auto& key : heap_) ranks.emplace(std::move(key.fileId), ++rank);
  return ranks;
}

}  // namespace clean
