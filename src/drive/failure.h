// How a call to the service failed: the error any failure has (its text, whether a retry
// may succeed, the lines a fatal stop prints under it), and beside it what only the drive
// can tell: whether the service answered, and whether the run can go on at all. The
// service's own account and the hint go into the error's details, so that they reach the
// fatal stop through every room that passes the error on without knowing the drive.
#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace drive {

struct Failure {
  base::Error error;
  // The failure is a reply of the service (a status that refuses the request), not the
  // want of one: the request arrived and was answered, so its fate is known even when the
  // run is stopping.
  bool answered = false;
  // Nothing more can be done in this run (the service refused the stored credential): a
  // caller that would carry on after this failure, as after a refused deletion, stops the
  // run with it instead.
  bool stopsRun = false;

  bool operator==(const Failure&) const = default;
};

template <class T>
using Result = std::expected<T, Failure>;

using Status = std::expected<void, Failure>;

// The labels of the details a drive failure may carry: the service's "CODE: MESSAGE"
// (drive/service_error.h), and what the user can do about the failure.
inline constexpr const char* kServiceDetail = "service";
inline constexpr const char* kHintDetail = "hint";

}  // namespace drive
