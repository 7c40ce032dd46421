// The faults an account answers with in place of (or on top of) its own replies: the
// passing failures of a real service and network, scripted per request or drawn from a
// seed. It decides which request fails and how the reply is spoilt; it knows nothing of
// the operations themselves, and whether the service acted is the account's business.
// The description members it reads are documented in account.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_drive/wire.h"

namespace fake_drive {

enum class FaultKind { kStatus, kStall, kTrickle, kCutBefore, kCutAfter, kHtml, kLate };

struct Fault {
  FaultKind kind = FaultKind::kStatus;
  // kStatus: the status line and body; empty `reason`: the standard phrase, empty `body`:
  // a JSON error naming the status.
  int status = 503;
  std::string reason;
  std::string body;
  std::optional<std::string> retryAfter;  // sent verbatim
  std::optional<int64_t> retryAfterIn;    // sent as the HTTP date this many seconds on
  std::optional<int64_t> xRetryAfter;     // kStatus: x-retry-after, milliseconds
  // kLate, kStatus, kHtml: the reply goes out whole, this long after the request came.
  std::chrono::milliseconds delay{0};
  std::optional<std::string> date;        // sent verbatim; "now": the service's clock
  int64_t clockSkew = 0;                  // seconds the service's clock is ahead
  std::chrono::milliseconds stallFor{0};  // kStall; zero: until the client gives up
  // kStall, kStatus, kHtml: the service acts, then goes silent or its reply is replaced.
  bool actFirst = false;
  std::size_t trickleBytes = 16;             // kTrickle
  std::chrono::milliseconds trickleGap{50};  // kTrickle
  // kTrickle: when positive, the whole reply takes this long, whatever its size (the gap
  // is worked out from it).
  std::chrono::milliseconds trickleOver{0};

  // Whether the service performs the operation before the fault shows.
  bool Acts() const;
  // Whether the service acts and the client never learns what it did: for a token
  // exchange, a rotation whose token is lost.
  bool HidesWhatWasDone() const {
    return Acts() && kind != FaultKind::kTrickle && kind != FaultKind::kLate;
  }
  // The reply the client gets: `reply` is the service's own when Acts(), else unused.
  Reply Spoil(Reply reply, int64_t nowUnix) const;
  // "status 503", "stall", ...: for logs.
  std::string Name() const;
};

// What the script sees of a request.
struct FaultTarget {
  std::string path;
  // The folder ID of a listing, the file ID of a deletion, the number of a token exchange
  // (counting every exchange request that arrived, from 1); empty otherwise.
  std::string id;
  // Tells apart requests for one ID that a random draw should treat as different, e.g. a
  // listing's page marker.
  std::string detail;
  // A token exchange: a fault after the service acted would lose the rotated token.
  bool exchange = false;
};

class FaultScript {
 public:
  FaultScript() = default;
  // Reads "faults" and "random_faults" of an account description. Throws
  // std::runtime_error (or nlohmann's errors) when they are malformed (test code only).
  explicit FaultScript(const nlohmann::json& description);

  // The fault for the request `target`, if any; counts it towards every rule it matches.
  std::optional<Fault> Next(const FaultTarget& target);
  // One line per fault given, in order: "<path>[ <id>] <fault name>".
  const std::vector<std::string>& Log() const { return log_; }

 private:
  struct Rule {
    std::string match;
    int64_t nth = 1;
    int64_t times = -1;  // -1: every match from the nth on
    int64_t seen = 0;
    Fault fault;
  };
  struct Kind {
    std::string match;  // as a rule's; "*": any request
    Fault fault;
  };
  struct Random {
    uint64_t seed = 0;
    double rate = 0;
    std::vector<Kind> kinds;
    bool exchangeSafe = true;
  };

  std::optional<Fault> draw(const FaultTarget& target);
  static bool matches(const std::string& match, const FaultTarget& target);

  std::vector<Rule> rules_;
  std::optional<Random> random_;
  std::map<std::string, int64_t> drawn_;  // requests seen per random key
  std::vector<std::string> log_;
};

}  // namespace fake_drive
