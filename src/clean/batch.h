// The one sender of removals (delete, move to the recycle bin, restore): alone, in batches
// of up to drive::kMaxBatch items a request, or one item a request after a service without
// the batch address refused the first batch (said once a run). The cleaning's removals and
// -restore both go through it, so they share its rules:
//   - the turn (Drive::AwaitTurn: the pacing, a renewal due first) is waited out before an
//     item is told due, and the stop is asked after that wait, so that no item is reported
//     whose request does not then go, and after a stop no request starts;
//   - an answer the service gave is recorded by that answer, stop or not (a refusal is a
//     refusal); only a request sent and left unanswered by a stop is abandoned;
//   - an item a batch reply leaves out is carried into the next request until its tries
//     are spent.
// It prints nothing and keeps no item: the caller's hooks tell the story and hold the items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "clean/clean.h"
#include "clean/drive_items.h"
#include "drive/batch.h"
#include "drive/recycle_bin.h"

namespace clean {

// What a run has learnt of the batch address: nothing yet, that it answers, or that the
// service has none. One per run, so that the fallback is said once.
enum class BatchAddress { kUntried, kAnswered, kMissing };

struct BatchHooks {
  // Item `index`'s drive and ID, asked when a request is made up.
  std::function<drive::FileRef(size_t index)> target;
  // Asked before and after each wait for the turn, and after a request that failed; true:
  // the run is stopping, and nothing more is sent.
  std::function<bool()> stopping;
  // Asked before each request; a failure stops the run before it is sent.
  std::function<base::Status()> ready;
  // The item's report, told in order once its first request has its turn, just before it
  // is sent.
  std::function<void(size_t index)> due;
  // The item's answer: done, or refused (`answer.error`), whether or not the run is
  // stopping.
  std::function<void(size_t index, const ItemAnswer& answer)> done;
  // The run stopped with the item sent and unanswered (or carried from a reply that left it
  // out): its outcome is unknown.
  std::function<void(size_t index, std::string_view error)> abandoned;
  // The first batch was refused as an unknown address (the error of its reply); the rest
  // goes one item a request.
  std::function<void(std::string_view error)> noBatchAddress;
};

// Sends `removal` of items 0 to `count` - 1 in order, `size` (1 to drive::kMaxBatch) to a
// request; a `size` of 0 sends each at its own address, as after a missing batch address.
// An item no reply mentions is carried into the next request, up to 1 + `retries` requests
// in all, then refused. Returns the stop when the run must stop: a hook's refusal, a
// failure that stops the run, or a stop asked for (`stopping` set).
std::expected<void, Halt> SendInBatches(DriveItems& service, drive::Removal removal, size_t count,
                                        int64_t size, int64_t retries, BatchAddress& address,
                                        const BatchHooks& hooks);

// Whether a whole batch's refusal says the service has no such address (404, 405, 400).
bool SaysNoBatchAddress(int status);

}  // namespace clean
