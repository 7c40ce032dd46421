// -ping's heartbeats as an output of the run: the start ping when the run starts, and when
// it closes, whatever its end, the end ping with the exit status and a closing text (the
// summary line, each warning, then the stop's own lines). A ping that fails is said on
// standard error ("ping: ...") and changes nothing else: a monitor that is down must not
// fail the run it watches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/events.h"
#include "http/ping.h"
#include "run/records.h"

namespace report {

class Pings : public run::Observer {
 public:
  // `elapsedSeconds` gives the run's duration so far.
  Pings(http::Pinger pinger, std::function<int64_t()> elapsedSeconds)
      : pinger_(std::move(pinger)), elapsedSeconds_(std::move(elapsedSeconds)) {}

  void RunStarted(const run::RunStart& start) override;
  void Warned(std::string_view text) override;
  void Closed(const run::RunClose& close) override;

 private:
  http::Pinger pinger_;
  std::function<int64_t()> elapsedSeconds_;
  bool dryRun_ = false;
  std::vector<std::string> warnings_;
};

}  // namespace report
