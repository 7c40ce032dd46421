// Room console/: what the tool writes for a person: output lines, warnings, the fatal
// stop, the status line on a terminal, and Go-style quoting of what the user wrote. It
// formats no message of the run's own and knows nothing of the drive service or the
// configuration directory; it depends only on base/.
//
// The tool's ordinary output: whole lines on standard output and standard error, each in a
// single write. Standard output is unbuffered, so a fatal stop (console/panic.h), which ends
// the process without flushing anything, never loses a line printed before it. Nothing
// here formats a line; warnings have their own module (console/warn.h).
#pragma once

#include <string_view>

namespace console {

// Makes standard output unbuffered. Call it first in main, before anything is printed;
// all output of the tool then goes through PrintLine.
void UnbufferedStdout();

// Writes `line` and a line feed to standard output in one write, so that a line never
// shares the terminal or a log file with a message on standard error half-way through.
// A status line on the terminal (console/status_line.h) is erased first.
void PrintLine(std::string_view line);

// The same for a message on standard error that is neither a warning nor a fatal stop.
void PrintErrorLine(std::string_view line);

}  // namespace console
