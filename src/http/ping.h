// Heartbeats to a cron monitor in the healthchecks convention: a GET of URL/start when a
// run starts, and a POST to URL/STATUS (the exit status) with a short text when it ends,
// both carrying the run's ID as `rid=`. A ping goes its own way: not paced with the drive
// service, never with a credential of the drive, tried at most twice with a short limit
// per try, so a monitor that is down costs a run seconds and nothing else. It knows
// nothing of runs: its caller says when and what to send.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/http.h"

namespace http {

// The most of the closing text a ping carries; a longer text keeps its end, where a
// failure's cause is.
inline constexpr std::size_t kLargestPingBody = 100'000;

// The limit of one try; a failed try is made once more.
inline constexpr std::chrono::seconds kPingTryLimit{10};

class Pinger {
 public:
  // `url` must be an http:// or https:// URL (see CheckPingUrl). `transport` sends both
  // pings; it should allow plain HTTP and bound a try by kPingTryLimit.
  Pinger(std::string url, std::string runId, std::shared_ptr<Transport> transport);

  // The start ping. The error names the ping and the monitor's host, not the URL's path,
  // which with most monitors is the key to the check.
  base::Status Start();
  // The end ping with the exit status in its path and `text` (the end kept) as its body.
  base::Status End(int exitStatus, std::string_view text);

 private:
  base::Status send(const Request& request, std::string_view what);
  std::string urlFor(std::string_view leaf) const;

  std::string url_;
  std::string runId_;
  std::shared_ptr<Transport> transport_;
};

// Refuses a URL that is not an absolute http:// or https:// URL with a host.
base::Status CheckPingUrl(const std::string& url);

// The last kLargestPingBody bytes of `text`, not starting inside a UTF-8 character.
std::string_view PingBody(std::string_view text);

}  // namespace http
