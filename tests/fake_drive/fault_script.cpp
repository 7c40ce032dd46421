// Scripted and seeded faults for the fake account; see fault_script.h.
#include "fake_drive/fault_script.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace fake_drive {
namespace {

using nlohmann::json;

// One table serves both kindNamed() and Fault::Name(), so the log spells a kind as the script
// does.
struct KindName {
  FaultKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {FaultKind::kStatus, "status"},      {FaultKind::kStall, "stall"},
    {FaultKind::kTrickle, "trickle"},    {FaultKind::kCutBefore, "cut_before"},
    {FaultKind::kCutAfter, "cut_after"}, {FaultKind::kHtml, "html"},
    {FaultKind::kLate, "late"}};

// Members that shape a fault, wherever one is described.
const std::set<std::string> kFaultKeys = {
    "kind",           "status",         "reason",     "body",          "retry_after",
    "retry_after_in", "date",           "clock_skew", "stall_ms",      "act",
    "trickle_bytes",  "trickle_gap_ms", "trickle_ms", "x_retry_after", "delay_ms"};
// Only the members a rule has beyond those of a fault; checkKeys() accepts either set.
const std::set<std::string> kRuleKeys = {"match", "nth", "times"};
const std::set<std::string> kRandomKeys = {"seed", "rate", "kinds", "exchange_safe"};

// A misspelt member would silently script nothing; refuse it instead.
void checkKeys(const json& object, const std::set<std::string>& own, const char* what) {
  if (!object.is_object()) throw std::runtime_error(std::string(what) + " must be an object");
  for (const auto& [key, value] : object.items()) {
    if (!own.contains(key) && !kFaultKeys.contains(key)) {
      throw std::runtime_error(std::string("unknown member \"") + key + "\" in " + what);
    }
  }
}

// The match is exact, including case. An unknown name throws while the script is being read, not
// when a request arrives.
FaultKind kindNamed(const std::string& name) {
  for (const auto& k : kKindNames) {
    if (name == k.name) return k.kind;
  }
  throw std::runtime_error("unknown fault kind \"" + name + "\"");
}

// Fills `fault` from the members of `d` that are present; `fault` holds the defaults.
void readFault(const json& d, Fault& fault) {
  // Absent members leave `fault` alone, so calls can be layered: the random section fills a shared
  // fault first, then each kind given as an object overrides its copy. A member of the wrong JSON
  // type throws.
  if (d.contains("kind")) fault.kind = kindNamed(d["kind"].get<std::string>());
  fault.status = d.value("status", fault.status);
  fault.reason = d.value("reason", fault.reason);
  fault.body = d.value("body", fault.body);
  // Takes a number or a string: 5 becomes "5", while a string is sent as written, so a script can
  // also supply a date or a malformed value.
  if (auto it = d.find("retry_after"); it != d.end()) {
    fault.retryAfter =
        it->is_number() ? std::to_string(it->get<int64_t>()) : it->get<std::string>();
  }
  if (d.contains("retry_after_in")) fault.retryAfterIn = d["retry_after_in"].get<int64_t>();
  if (d.contains("x_retry_after")) fault.xRetryAfter = d["x_retry_after"].get<int64_t>();
  fault.delay = std::chrono::milliseconds(d.value("delay_ms", fault.delay.count()));
  if (d.contains("date")) fault.date = d["date"].get<std::string>();
  fault.clockSkew = d.value("clock_skew", fault.clockSkew);
  fault.stallFor = std::chrono::milliseconds(d.value("stall_ms", fault.stallFor.count()));
  fault.actFirst = d.value("act", fault.actFirst);
  fault.trickleBytes = d.value("trickle_bytes", fault.trickleBytes);
  fault.trickleGap = std::chrono::milliseconds(d.value("trickle_gap_ms", fault.trickleGap.count()));
  fault.trickleOver = std::chrono::milliseconds(d.value("trickle_ms", fault.trickleOver.count()));
  // Spoil() divides by this number.
  if (fault.trickleBytes == 0) throw std::runtime_error("trickle_bytes must be positive");
}

// splitmix64's finaliser: neighbouring inputs give unrelated outputs.
uint64_t mix(uint64_t x) {
  // The sums and products wrap modulo 2^64, which is well defined for unsigned integers and part
  // of the mixing.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// FNV-1a, rather than std::hash, so a seed draws the same faults with any standard library.
uint64_t fingerprint(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  // Bytes are read as unsigned, so those above 127 hash the same whether or not the platform's
  // char is signed.
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// The longest pause inside a trickle given its whole length.
constexpr std::chrono::milliseconds kLongestTrickleGap{200};

// Used only when the script gives no body. A status not listed, such as 500, gets the default
// code.
std::string errorCode(int status) {
  switch (status) {
    case 401:
      return "AccessTokenInvalid";
    case 429:
      return "TooManyRequests";
    case 503:
      return "ServiceUnavailable";
    default:
      return "InternalError";
  }
}

}  // namespace

// Whether the request is to be carried out although its reply is spoilt. A late, trickled or
// cut-after reply always implies that; a stall, status or HTML page does so only with "act".
// Cut-before never acts, even with "act" set.
bool Fault::Acts() const {
  return kind == FaultKind::kCutAfter || kind == FaultKind::kTrickle || kind == FaultKind::kLate ||
         (actFirst &&
          (kind == FaultKind::kStall || kind == FaultKind::kStatus || kind == FaultKind::kHtml));
}

// Stall, trickle, late and the cuts keep the given reply and change how it is delivered. Status
// and HTML build a new one, and nothing of the given reply survives.
Reply Fault::Spoil(Reply reply, int64_t nowUnix) const {
  switch (kind) {
    case FaultKind::kStatus: {
      Reply spoilt = Reply::Json(
          body.empty() ? json{{"code", errorCode(status)}, {"message", "injected fault"}}.dump()
                       : body,
          status);
      spoilt.reason = reason;
      // The same skewed clock feeds both headers, so they agree with each other. With nowUnix
      // 1000, a skew of 300 and retryAfterIn 5, Date stands for 1300 and Retry-After for 1305,
      // still 5 seconds apart.
      const int64_t serviceNow = nowUnix + clockSkew;
      // The literal value wins when a script sets both forms.
      if (retryAfter) {
        spoilt.headers.emplace_back("Retry-After", *retryAfter);
      } else if (retryAfterIn) {
        spoilt.headers.emplace_back("Retry-After", HttpDate(serviceNow + *retryAfterIn));
      }
      if (xRetryAfter) spoilt.headers.emplace_back("x-retry-after", std::to_string(*xRetryAfter));
      spoilt.delay = delay;
      // A given date is sent as it stands. "now", or a skew without a date, sends the service's
      // clock; with neither, no Date is added here.
      if (date && *date != "now") {
        spoilt.headers.emplace_back("Date", *date);
      } else if (date || clockSkew != 0) {
        spoilt.headers.emplace_back("Date", HttpDate(serviceNow));
      }
      return spoilt;
    }
    case FaultKind::kStall:
      reply.delivery = Delivery::kStall;
      reply.stallFor = stallFor;
      return reply;
    case FaultKind::kTrickle: {
      reply.delivery = Delivery::kTrickle;
      reply.trickleBytes = trickleBytes;
      reply.trickleGap = trickleGap;
      if (trickleOver.count() > 0) {
        // Pieces no larger than asked, and close enough together that the reply never
        // falls silent for long: a short reply goes out in smaller pieces.
        const std::size_t size = SerializeReply(reply, true).size();
        // Rounds up to the number of 200 ms gaps needed to fill the time: 1000 ms gives 5, 1001 ms
        // gives 6.
        const auto gaps = static_cast<std::size_t>(
            (trickleOver + kLongestTrickleGap - std::chrono::milliseconds(1)) / kLongestTrickleGap);
        // n gaps need n + 1 pieces. For 300 bytes, trickleBytes 100 and 1000 ms, size asks for 3
        // pieces and time for 6, so 6 it is; a piece can't be smaller than a byte, hence the cap
        // at `size`.
        const std::size_t pieces =
            std::min(size, std::max((size + trickleBytes - 1) / trickleBytes, gaps + 1));
        // Continuing the example, 300 / 6 gives 50 bytes a piece.
        reply.trickleBytes = std::max<std::size_t>(size / std::max<std::size_t>(pieces, 1), 1);
        // Counted again because the division above rounds down: 10 bytes in 6 pieces gives a step
        // of 1 and really 10 pieces. Spreading the time over 5 gaps would then take too long.
        const std::size_t sent = (size + reply.trickleBytes - 1) / reply.trickleBytes;
        // The example's 6 pieces have 5 gaps of 200 ms. Taking at least 2 avoids a division by
        // zero when everything fits in one piece.
        reply.trickleGap = trickleOver / static_cast<int64_t>(std::max<std::size_t>(sent, 2) - 1);
      }
      return reply;
    }
    case FaultKind::kHtml: {
      // What a captive portal or a proxy's error page looks like to a JSON client.
      Reply page;
      page.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
      page.body =
          "<!DOCTYPE html>\n<html><head><title>Sign in to the network</title></head>"
          "<body><p>Please sign in to continue.</p></body></html>\n";
      page.delay = delay;
      return page;
    }
    case FaultKind::kLate:
      reply.delay = delay;
      return reply;
    case FaultKind::kCutBefore:
    case FaultKind::kCutAfter:
      // Both cuts look the same to the client; they differ only in what Acts() returns.
      reply.drop = true;
      return reply;
  }
  return reply;
}

// Gives, for example, "status 503 after acting". The suffix is left out for kinds that act anyway,
// where it would say nothing new.
std::string Fault::Name() const {
  std::string name;
  for (const auto& k : kKindNames) {
    if (k.kind == kind) name = k.name;
  }
  if (kind == FaultKind::kStatus) name += " " + std::to_string(status);
  if (actFirst && kind != FaultKind::kTrickle && kind != FaultKind::kCutAfter &&
      kind != FaultKind::kLate) {
    name += " after acting";
  }
  return name;
}

// Both sections are optional, and a description with neither yields a script without faults.
// Anything malformed throws, so a script is never half read.
FaultScript::FaultScript(const json& description) {
  if (auto f = description.find("faults"); f != description.end()) {
    if (!f->is_array()) throw std::runtime_error("\"faults\" must be an array");
    for (const auto& d : *f) {
      checkKeys(d, kRuleKeys, "a fault rule");
      Rule rule;
      rule.match = d.at("match").get<std::string>();
      // Without this check a rule lacking a kind would quietly get the default one.
      if (!d.contains("kind")) throw std::runtime_error("a fault rule needs a \"kind\"");
      readFault(d, rule.fault);
      rule.nth = d.value("nth", int64_t{1});
      // One request when it names one, all of them when it names none.
      rule.times = d.value("times", d.contains("nth") ? int64_t{1} : int64_t{-1});
      if (rule.nth < 1) throw std::runtime_error("\"nth\" counts from 1");
      rules_.push_back(std::move(rule));
    }
  }
  if (auto r = description.find("random_faults"); r != description.end()) {
    checkKeys(*r, kRandomKeys, "\"random_faults\"");
    Random random;
    random.seed = r->value("seed", uint64_t{0});
    random.rate = r->value("rate", 0.1);
    random.exchangeSafe = r->value("exchange_safe", true);
    Fault shared;
    // Random faults carry a Retry-After of one second unless the section or the single kind sets
    // another.
    shared.retryAfter = "1";
    readFault(*r, shared);
    const json kinds =
        r->value("kinds", json::array({"503", "429", "cut_before", "cut_after", "stall"}));
    for (const auto& k : kinds) {
      Fault fault = shared;
      std::string match = "*";
      if (k.is_object()) {
        checkKeys(k, {"match"}, "a random fault kind");
        readFault(k, fault);
        match = k.value("match", match);
      } else if (const auto name = k.get<std::string>();
                 !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
                   return std::isdigit(c) != 0;
                 })) {
        // A name made only of digits is a status: "503" becomes a status fault with 503. Other
        // names must be in the kind table.
        fault.kind = FaultKind::kStatus;
        fault.status = std::stoi(name);
      } else {
        fault.kind = kindNamed(name);
      }
      random.kinds.push_back({std::move(match), std::move(fault)});
    }
    random_ = std::move(random);
  }
}

// A rule can name everything, a path, or a path and an id joined by a space, as in "/file/get f1".
// The id must not be empty, or a match ending in a space would fit requests without one.
bool FaultScript::matches(const std::string& match, const FaultTarget& target) {
  return match == "*" || match == target.path ||
         (!target.id.empty() && match == target.path + " " + target.id);
}

// Changes the rules' counters, the draw counts and the log without taking a lock, so calls must
// not overlap.
std::optional<Fault> FaultScript::Next(const FaultTarget& target) {
  const std::string withId = target.id.empty() ? target.path : target.path + " " + target.id;
  std::optional<Fault> chosen;
  for (auto& rule : rules_) {
    if (!matches(rule.match, target)) continue;
    // Counted even when an earlier rule has already been chosen, so each rule's "nth" refers to
    // all the requests it matches, whatever the other rules do.
    const int64_t n = ++rule.seen;
    // The first rule in script order wins. With nth 2 and times 3 it fires for the 2nd, 3rd and
    // 4th matching requests; a negative times never runs out.
    if (!chosen && n >= rule.nth && (rule.times < 0 || n < rule.nth + rule.times)) {
      chosen = rule.fault;
    }
  }
  // Drawn even when a rule fired, so adding a rule does not reshuffle the other requests.
  std::optional<Fault> drawn = draw(target);
  if (!chosen) chosen = std::move(drawn);
  if (chosen) log_.push_back(withId + " " + chosen->Name());
  return chosen;
}

std::optional<Fault> FaultScript::draw(const FaultTarget& target) {
  if (!random_ || random_->kinds.empty()) return std::nullopt;
  // The fate of a request hangs on what it is and how many like it came before, not on
  // its place among all requests, so concurrent requests still draw the same faults.
  const std::string key = target.path + " " + target.id + " " + target.detail;
  // The first request of its sort has n = 1. A retry gets the next number and so a fate of its
  // own.
  const int64_t n = ++drawn_[key];
  const uint64_t h = mix(random_->seed ^ mix(fingerprint(key) ^ mix(static_cast<uint64_t>(n))));
  // The top 53 bits, scaled by 2^-53, fit a double exactly and give a value from 0 up to but not
  // including 1. So a rate of 0 never fires and a rate of 1 always passes this test.
  const double unit = static_cast<double>(h >> 11) * 0x1.0p-53;
  if (unit >= random_->rate) return std::nullopt;
  std::vector<const Fault*> candidates;
  for (const auto& [match, fault] : random_->kinds) {
    // Kinds are filtered after the rate test, so a request that few kinds suit isn't given a
    // second draw. For an exchange, faults that hide what was done are left out unless the script
    // turns "exchange_safe" off.
    if (matches(match, target) &&
        !(target.exchange && random_->exchangeSafe && fault.HidesWhatWasDone())) {
      candidates.push_back(&fault);
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Hashed once more because `h` has already passed the rate test, which would otherwise tie the
  // choice of kind to that result.
  return *candidates[mix(h) % candidates.size()];
}

}  // namespace fake_drive
