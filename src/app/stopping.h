// What a stop signal does to a run, in one place: once one has come the run starts
// nothing new and gives up every request, except a deletion in flight, which has
// kDeletionGrace to be answered (its report line is out already); then the run ends with
// the "stopped:" line and the signal's exit status. The signal itself is caught in
// base/stop_signal.h; this only reads it through Env.
#pragma once

#include <chrono>
#include <string>

#include "app/app.h"
#include "app/progress.h"

namespace app {

// How long a deletion in flight may still be answered once the run is stopping.
inline constexpr std::chrono::seconds kDeletionGrace{5};

class Stopping {
 public:
  // `env` and `progress` must outlive this.
  Stopping(const Env& env, const Progress& progress) : env_(env), progress_(progress) {}

  // The first stop signal that arrived, or 0.
  int Signal() const { return env_.stopSignal ? env_.stopSignal() : 0; }
  bool Asked() const { return Signal() != 0; }
  // Asked before and during each request: true gives it up.
  bool AbandonRequest() const;

 private:
  const Env& env_;
  const Progress& progress_;
};

// The line a run stopped by `signal` prints on standard error ("stopped: SIGTERM before the
// run's end"), and its exit status.
std::string StoppedLine(int signal);
int StoppedExitStatus(int signal);

}  // namespace app
