// The fatal stop: an error the run cannot go on from ends the process at once, with the
// error and the call stack on standard error. It relies on console/output.h having made
// standard output unbuffered, so nothing printed before the stop is lost. Nothing here
// writes ordinary output or handles errors that the run can live with.
#pragma once

#include "base/error.h"

namespace console {

// Writes "panic: " and the error's text, an empty line and the call stack to standard
// error, then ends the process with exit status 2. No destructors or exit handlers run.
[[noreturn]] void Panic(const base::Error& error);

}  // namespace console
