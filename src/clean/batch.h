// Removals sent in batches of up to drive::kMaxBatch items a request: which items go into
// each request, the items a reply leaves out (sent again in the next one until their tries
// are spent), a stop while a batch is out, and a service without the batch address (the
// rest goes one item a request, said once). The cleaning's deletions and -restore share it;
// it prints nothing and keeps no item: the caller's hooks tell the story and hold the items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "clean/clean.h"
#include "clean/drive.h"
#include "drive/batch.h"
#include "drive/recycle_bin.h"

namespace clean {

// What a run has learnt of the batch address: nothing yet, that it answers, or that the
// service has none. One per run, so that the fallback is said once.
enum class BatchAddress { kUntried, kAnswered, kMissing };

struct BatchHooks {
  // Item `index`'s drive and ID, asked when a request is made up.
  std::function<drive::DeleteFileReq(size_t index)> target;
  // Asked before each request; true: the run is stopping, and nothing more is sent.
  std::function<bool()> stopping;
  // Asked before each request; a failure stops the run before it is sent.
  std::function<base::Status()> ready;
  // The item's report, told in order just before the first request that carries it.
  std::function<void(size_t index)> due;
  // The item's answer: done, or refused (`answer.error`).
  std::function<void(size_t index, const DeletionAnswer& answer)> done;
  // The run stopped with the item sent and unanswered: its outcome is unknown.
  std::function<void(size_t index, std::string_view error)> abandoned;
  // The first batch was refused as an unknown address (the error of its reply); the rest
  // goes one item a request.
  std::function<void(std::string_view error)> noBatchAddress;
};

// Sends `removal` of items 0 to `count` - 1 in order, `size` (1 to drive::kMaxBatch) to a
// request; a `size` of 0 sends each at its own address, as after a missing batch address. An item
// no reply mentions is carried into the next request, up to 1 + `retries` requests in all, then
// refused. Returns the stop when the run must stop: a hook's refusal, a failure that stops the run,
// or a stop asked for (`stopping` set).
std::expected<void, Stop> SendInBatches(Drive& service, drive::Removal removal, size_t count,
                                        int64_t size, int64_t retries, BatchAddress& address,
                                        const BatchHooks& hooks);

// Whether a whole batch's refusal says the service has no such address (404, 405, 400).
bool SaysNoBatchAddress(int status);

}  // namespace clean
