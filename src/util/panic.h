// The fatal stop, and the output set-up that makes it safe: a stop ends the process at
// once, so everything printed before it must already be written. Nothing here formats
// ordinary output or handles errors that the run can live with.
#pragma once

#include "util/error.h"

namespace util {

// Writes "panic: " and the error's text, an empty line and the call stack to standard
// error, then ends the process with exit status 2. No destructors or exit handlers run.
[[noreturn]] void Panic(const Error& error);

// Makes standard output unbuffered. Call it first in main, before anything is printed;
// all output of the tool then goes through stdio on standard output.
void UnbufferedStdout();

}  // namespace util
