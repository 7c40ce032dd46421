// Room base/: the error value and errno text, the exit statuses, owned descriptors, whole
// writes, atomic file replacement and the whole-line appender, ASCII and UTF-8 helpers,
// quoting text for messages, name patterns, integer arithmetic and the clock seam: what
// every other room may use. It knows nothing of the drive service, the configuration
// directory, the console or time zones, and depends on no other room.
//
// The one error value of the tool. Every fallible call returns std::expected with it;
// nothing is thrown across modules. Its text and details are exactly what a fatal stop
// prints, so they are written for the person at the terminal and never hold a token. What
// a failure means to one room (the drive's "the service answered", "the run cannot go
// on") travels beside it, in that room's own type.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace base {

struct Error {
  // Whether the same request, sent again, may succeed: set where a request meets the other
  // side (the HTTP layer, and the rule that reads a reply's status); every other failure is
  // final. It is here rather than in a type of the HTTP layer's own because that layer's
  // failures are this value all the way to the loop that retries.
  enum class Passing : unsigned char {
    kNo,
    // Nothing reached the other side, or it answered that it did not act (a busy or
    // overloaded status): a second try cannot do the work twice.
    kYes,
    // The request went out and no complete reply came back: the other side may have acted.
    kUnknownOutcome,
  };

  // A line a fatal stop prints under the run's state, as "LABEL: TEXT".
  struct Detail {
    std::string label;
    std::string text;
    bool operator==(const Detail&) const = default;
  };

  std::string text;
  Passing passing = Passing::kNo;
  // What the failing side said of itself and what the user can do about it, in the order a
  // fatal stop prints them. They are kept apart from `text` so that the first line of a
  // fatal stop stays the status, as scripts read it.
  std::vector<Detail> details = {};

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// For calls whose only outcome is success or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace base
