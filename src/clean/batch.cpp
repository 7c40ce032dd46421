#include "clean/batch.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace clean {
namespace {

Halt stopping(base::Error error = base::Error{"stopping"}) {
  return Halt{"", std::move(error), true};
}

class Batches {
 public:
  Batches(DriveItems& service, drive::Removal removal, size_t count, int64_t size, int64_t retries,
          BatchAddress& address, const BatchHooks& hooks)
      : service_(service),
        removal_(removal),
        count_(count),
        size_(static_cast<size_t>(std::clamp<int64_t>(size, 0, drive::kMaxBatch))),
        tries_(retries < 0 ? 1 : retries + 1),
        address_(address),
        hooks_(hooks) {}

  std::expected<void, Halt> Send() {
    while (next_ < count_ || !carried_.empty()) {
      if (size_ == 0 || address_ == BatchAddress::kMissing) return oneByOne();
      if (auto turn = awaitTurn(); !turn) return turn;
      std::vector<Pending> batch;
      std::vector<drive::BatchMember> members;
      for (const auto& pending : carried_) {
        if (batch.size() == size_) break;
        batch.push_back(pending);
      }
      carried_.erase(carried_.begin(), carried_.begin() + static_cast<long>(batch.size()));
      while (batch.size() < size_ && next_ < count_) {
        hooks_.due(next_);
        batch.push_back({next_++, 0});
      }
      members.reserve(batch.size());
      for (const auto& pending : batch) {
        members.push_back({hooks_.target(pending.index), pending.tries > 0});
      }
      auto reply = service_.Batch(removal_, members);
      if (!reply) {
        if (auto handled = failed(batch, reply.error()); !handled) return handled;
        continue;
      }
      address_ = BatchAddress::kAnswered;
      for (size_t k = 0; k < batch.size(); ++k) {
        Pending pending = batch[k];
        const std::string& id = members[k].target.FileId;
        auto answer = std::ranges::find(*reply, id, &drive::BatchAnswer::fileId);
        if (answer != reply->end()) {
          ItemAnswer told;
          told.error = answer->refusal;
          told.goneOnRetry = answer->goneOnRetry;
          told.asyncTaskId = answer->asyncTaskId;
          told.answered = true;
          hooks_.done(pending.index, told);
          continue;
        }
        if (++pending.tries < tries_) {
          carried_.push_back(pending);
        } else {
          hooks_.done(pending.index,
                      {.error = base::Error{"the batch reply did not answer for it"}});
        }
      }
    }
    return {};
  }

 private:
  struct Pending {
    size_t index = 0;
    int64_t tries = 0;  // requests that carried it so far
    // The service's answer that it did nothing with it (a batch refused as an unknown
    // address), which is its outcome if the run stops before it is sent again.
    std::optional<base::Error> refused = std::nullopt;
  };

  // The turn of the next request, and then whether it may go: after a stop nothing is
  // sent (the wait itself may renew the token, a request of its own), and an observer that
  // cannot record it holds it back.
  std::expected<void, Halt> awaitTurn() {
    if (hooks_.stopping()) return abandonCarried();
    service_.AwaitTurn();
    if (hooks_.stopping()) return abandonCarried();
    if (auto ready = hooks_.ready(); !ready) return std::unexpected(Halt{"", ready.error()});
    return {};
  }

  // The whole request failed. A refusal the service gave is each item's answer, stop or
  // not; on a stop an unanswered request's items are abandoned, and the run stops. A
  // failure that ends the run stops here; a first batch refused as an unknown address
  // turns the run to one item a request; anything else refuses each item of the batch with
  // the request's error.
  std::expected<void, Halt> failed(const std::vector<Pending>& batch,
                                   drive::BatchFailure& failure) {
    if (hooks_.stopping()) {
      for (const auto& pending : batch) {
        if (failure.answered) {
          hooks_.done(pending.index, {.error = failure.error, .answered = true});
        } else {
          hooks_.abandoned(pending.index, failure.error.text);
        }
      }
      return abandonCarried(std::move(failure.error));
    }
    if (failure.stopsRun) return std::unexpected(Halt{"", std::move(failure.error)});
    if (address_ == BatchAddress::kUntried && SaysNoBatchAddress(failure.status)) {
      address_ = BatchAddress::kMissing;
      hooks_.noBatchAddress(failure.error.text);
      // Sent again one by one, first of all, as reported already.
      auto first = carried_.insert(carried_.begin(), batch.begin(), batch.end());
      for (auto refused = first; refused != first + static_cast<long>(batch.size()); ++refused) {
        refused->refused = failure.error;
      }
      return {};
    }
    for (const auto& pending : batch) {
      hooks_.done(pending.index, {.error = failure.error, .answered = failure.answered});
    }
    return {};
  }

  // One item a request (no batches asked for, or the service has no batch address): what
  // is carried, then the rest.
  std::expected<void, Halt> oneByOne() {
    while (next_ < count_ || !carried_.empty()) {
      if (auto turn = awaitTurn(); !turn) return turn;
      size_t index = 0;
      if (!carried_.empty()) {
        index = carried_.front().index;
        carried_.erase(carried_.begin());
      } else {
        index = next_++;
        hooks_.due(index);
      }
      const drive::FileRef target = hooks_.target(index);
      ItemAnswer answer = service_.Remove(removal_, target.DriveId, target.FileId);
      if (answer.error) {
        if (!answer.answered && hooks_.stopping()) {
          hooks_.abandoned(index, answer.error->text);
          return abandonCarried(std::move(*answer.error));
        }
        if (answer.stopsRun) return std::unexpected(Halt{"", std::move(*answer.error)});
      }
      hooks_.done(index, answer);
    }
    return {};
  }

  // The run stops between requests: an item carried from a reply that left it out was
  // sent, so its outcome is unknown; one whose batch was refused outright is recorded by
  // that answer.
  std::unexpected<Halt> abandonCarried(base::Error error = base::Error{"stopping"}) {
    for (const auto& pending : carried_) {
      if (pending.refused) {
        hooks_.done(pending.index, {.error = pending.refused, .answered = true});
      } else {
        hooks_.abandoned(pending.index, error.text);
      }
    }
    carried_.clear();
    return std::unexpected(stopping(std::move(error)));
  }

  DriveItems& service_;
  drive::Removal removal_;
  size_t count_;
  size_t size_;
  int64_t tries_;
  BatchAddress& address_;
  const BatchHooks& hooks_;
  size_t next_ = 0;
  std::vector<Pending> carried_;
};

}  // namespace

bool SaysNoBatchAddress(int status) { return status == 404 || status == 405 || status == 400; }

std::expected<void, Halt> SendInBatches(DriveItems& service, drive::Removal removal, size_t count,
                                        int64_t size, int64_t retries, BatchAddress& address,
                                        const BatchHooks& hooks) {
  return Batches(service, removal, count, size, retries, address, hooks).Send();
}

}  // namespace clean
