// The fatal stop, and the output that makes it safe: a stop ends the process at once, so
// everything printed before it must already be written. Nothing here formats ordinary
// output or handles errors that the run can live with.
#pragma once

#include <string_view>

#include "util/error.h"

namespace util {

// Writes "panic: " and the error's text, an empty line and the call stack to standard
// error, then ends the process with exit status 2. No destructors or exit handlers run.
[[noreturn]] void Panic(const Error& error);

// Makes standard output unbuffered. Call it first in main, before anything is printed;
// all output of the tool then goes through PrintLine.
void UnbufferedStdout();

// Writes `line` and a line feed to standard output in one write, so that a line never
// shares the terminal or a log file with a message on standard error half-way through.
// A status line on the terminal (util/status_line.h) is erased first.
void PrintLine(std::string_view line);

// The same for a message on standard error that is neither a warning nor a fatal stop.
void PrintErrorLine(std::string_view line);

}  // namespace util
