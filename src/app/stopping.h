// What a stop signal does to a run, in one place: once one has come the run starts
// nothing new (the client sends nothing after a wait the signal ended) and gives up every
// request in flight, except a deletion or a token exchange, which has kDeletionGrace to be
// answered: the deletion's report line is out already, and the exchange's reply holds the
// only refresh token that still works. Then the run ends with the "stopped:" line and the
// signal's exit status, even when its last request was answered. The signal itself is
// caught in base/stop_signal.h; this only reads it through Env.
#pragma once

#include <chrono>
#include <string>

#include "app/app.h"

namespace app {

// How long a deletion or token exchange in flight may still be answered once the run is
// stopping.
inline constexpr std::chrono::seconds kDeletionGrace{5};

class Stopping {
 public:
  // `env` must outlive this.
  explicit Stopping(const Env& env) : env_(env) {}

  // The first stop signal that arrived, or 0.
  int Signal() const { return env_.stopSignal ? env_.stopSignal() : 0; }
  bool Asked() const { return Signal() != 0; }
  // Asked before and during each request, with whether the request is one whose reply
  // must be waited for (a deletion, a token exchange): true gives it up.
  bool AbandonRequest(bool vitalInFlight) const;

 private:
  const Env& env_;
};

// The line a run stopped by `signal` prints on standard error ("stopped: SIGTERM before the
// run's end"), and its exit status.
std::string StoppedLine(int signal);
int StoppedExitStatus(int signal);

}  // namespace app
