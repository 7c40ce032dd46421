// Room util/: value files, paths, time and zones, quoting, the fatal stop, warnings and
// output, and the small text and descriptor helpers that several rooms share (ASCII case,
// UTF-8 checks, whole writes). The bottom room: it depends on no other room of the tool.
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
  std::string text;

  const std::string& Text() const { return text; }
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
