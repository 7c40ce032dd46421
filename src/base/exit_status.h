// The tool's exit statuses, in one table that every room which ends the process or
// reports how it should end reads: the run's outcome (app/), the fatal stop
// (console/panic.h) and the option parser's stop (cli/flags.h).
//
//   status  when
//   0       a run or -list got to its end without a warning; -help; -version; -check
//           found no problem
//   1       a run or -list got to its end, and warned on the way; -check found problems
//   2       a fatal stop; an option error
//   3       another run holds the configuration directory; this one did nothing
//   128+N   stopped by signal N (SIGHUP 129, SIGINT 130, SIGTERM 143)
#pragma once

#include <cstddef>

namespace base {

inline constexpr int kExitDone = 0;
inline constexpr int kExitWarned = 1;
inline constexpr int kExitFatal = 2;
inline constexpr int kExitBusy = 3;
// Plus the signal's number.
inline constexpr int kExitSignalBase = 128;

// The exit status of a run that got to its end after `warnings` warnings.
inline int ExitStatusAfter(size_t warnings) { return warnings > 0 ? kExitWarned : kExitDone; }

}  // namespace base
