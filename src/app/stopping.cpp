/*
 * Decides when a stopping run gives up a request in flight, and words its ending.
 */
#include "app/stopping.h"

#include <optional>

#include "base/exit_status.h"
#include "base/stop_signal.h"

namespace app {

bool Stopping::AbandonRequest(bool vitalInFlight) const {
  if (!Asked()) return false;
  if (!vitalInFlight) return true;
  const auto since = env_.stopTime ? env_.stopTime() : std::nullopt;
  // Stopped at 10 s, a vital request is given up from 15 s on; with no stop time, at once.
  return !since || env_.clock->Now() >= *since + kDeletionGrace;
}

std::string StoppedLine(int signal) {
  return "stopped: " + base::SignalName(signal) + " before the run's end";
}

int StoppedExitStatus(int signal) { return base::kExitSignalBase + signal; }

}  // namespace app
