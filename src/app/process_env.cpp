/*
 * Builds the Env a command runs on from the real process: curl, the stop signal, the local time
 * zone and the console. Both transport members are factories, so the environment's transport
 * options are read when a transport is made, not here.
 */
#include <functional>
#include <utility>

#include "app/app.h"
#include "base/stop_signal.h"
#include "console/status_line.h"
#include "http/curl_transport.h"
#include "http/ping.h"

namespace app {

Env ProcessEnv() {
  Env env;
  env.transport = [](std::chrono::nanoseconds idleTimeout, std::function<bool()> abandon) {
    http::TransportOptions transport = http::TransportOptionsFromEnvironment();
    transport.idleTimeout = idleTimeout;
    transport.abandon = std::move(abandon);
    return http::NewCurlTransport(std::move(transport));
  };
  // Pings get no abandon hook: the end ping of a stopped run must still go out.
  env.pingTransport = [] {
    http::TransportOptions transport = http::TransportOptionsFromEnvironment();
    transport.allowPlainHttp = true;
    transport.requestLimit = http::kPingTryLimit;
    return http::NewCurlTransport(std::move(transport));
  };
  // The clock gets the same base::StopTime as env.stopTime, so both go by one moment.
  env.clock = base::StoppableClock(base::StopTime);
  env.stopSignal = base::StopSignal;
  env.stopTime = base::StopTime;
  env.zone = civil_time::LocalZone();
  env.watched = console::StatusLineEnabled();
  return env;
}

}  // namespace app
