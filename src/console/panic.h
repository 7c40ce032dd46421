// The fatal stop: an error the run cannot go on from ends the process at once, with the
// error and what the run was doing on standard error. It relies on console/output.h having made
// standard output unbuffered, so nothing printed before the stop is lost. Nothing here
// writes ordinary output or handles errors that the run can live with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace console {

// What a run was doing when it stopped, for an operator reading the dump: the stage ("signing
// in", "listing folder \"ID\" (2 of 3 in FILE), page 3", "deleting \"NAME\""), the
// requests sent to the service so far, and whether the rotated refresh token (which the
// next run needs) was stored.
struct RunState {
  std::string stage;
  int64_t requests = 0;
  bool tokenStored = false;
};

// The lines after "panic: TEXT" and the empty line: the stage, the requests, the token,
// then each of the error's details that has a text, as "LABEL: TEXT" (the text made
// printable and cut at kLargestDetail bytes, as it may come from the other side).
std::string FatalDump(const base::Error& error, const RunState& state);

// The most of a detail's text a dump shows: enough for any reason a service gives, little
// enough that a reply echoing a whole request cannot flood the terminal.
inline constexpr size_t kLargestDetail = 200;
// What a fatal stop writes: "panic: TEXT", an empty line, then FatalDump(error, state).
std::string FatalStopText(const base::Error& error, const RunState& state);

// Writes "panic: " and the error's text, an empty line and FatalDump(state) to standard
// error, then ends the process with exit status 2. No destructors or exit handlers run.
[[noreturn]] void Panic(const base::Error& error, const RunState& state);

}  // namespace console
