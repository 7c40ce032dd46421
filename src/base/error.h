// Room base/: the error value and errno text, the exit statuses, owned descriptors, whole
// writes, atomic file replacement and the whole-line appender, ASCII and UTF-8 helpers,
// quoting text for messages, name patterns, integer arithmetic and the clock seam: what
// every other room may use. It knows nothing of the drive service, the configuration
// directory, the console or time zones, and depends on no other room.
//
// The one error value of the tool. Every fallible call returns std::expected with it;
// nothing is thrown across modules. Its text is exactly what a fatal stop prints, so it
// is written for the person at the terminal and never holds a token.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

struct Error {
  // Whether the same request, sent again, may succeed. Only the HTTP layer sets it; every
  // other failure is final.
  enum class Passing : unsigned char {
    kNo,
    // Nothing reached the service, or it answered that it did not act (a busy or
    // overloaded status): a second try cannot do the work twice.
    kYes,
    // The request went out and no complete reply came back: the service may have acted.
    kUnknownOutcome,
  };

  std::string text;
  Passing passing = Passing::kNo;
  // Nothing more can be done in this run (the service refused the stored credential): a
  // caller that would carry on after this failure, as after a refused deletion, stops the
  // run with it instead.
  bool stopsRun = false;
  // The service's own account of a refused call, "CODE: MESSAGE" from its reply, without
  // any token it may have echoed; empty when the reply named nothing. It is kept apart from
  // `text` so the first line of a fatal stop stays the status, as scripts read it.
  std::string service = {};
  // What the user can do about the failure, when that is known; empty otherwise.
  std::string hint = {};
  // The failure is a reply of the other side (a status that refuses the request), not the
  // want of one: the request arrived and was answered. Set by the drive client.
  bool answered = false;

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
