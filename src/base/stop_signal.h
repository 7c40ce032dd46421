// Stopping a run from outside: SIGTERM, SIGINT and SIGHUP (a service manager's stop, a
// Ctrl-C, a closed terminal) ask the run to stop at its next safe point rather than end it
// where it stands. The handler only records the signal and wakes a sleeper; everything
// else (which request to abandon, what to tell) is up to the run, which asks StopSignal().
// A second stop signal ends the process at once, for a run that does not stop soon enough.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"

namespace base {

// Installs the handlers for the three signals. Call once, before the run's first wait.
void CatchStopSignals();

// The first stop signal that arrived, or 0.
int StopSignal();

// When that signal arrived, on the steady clock; empty before.
std::optional<Clock::TimePoint> StopTime();

// "SIGTERM", "SIGINT", "SIGHUP"; any other signal as "signal N".
std::string SignalName(int signal);

// The steady clock, whose SleepUntil returns early when the run is stopping: `abandonAt`
// names the moment from which waiting is pointless (empty: go on waiting), and it is asked
// again as soon as a stop signal arrives.
std::shared_ptr<Clock> StoppableClock(std::function<std::optional<Clock::TimePoint>()> abandonAt);

}  // namespace base
