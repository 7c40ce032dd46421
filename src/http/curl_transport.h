// The libcurl transport's settings that come from outside the program: trust, proxy and
// the time limits of a request. TransportOptionsFromEnvironment() reads trust and proxy
// from the environment each time it is called: a run calls it once for the service's
// transport and once for the pings'. Tests pass settings explicitly instead of changing
// the process environment.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http/http.h"
#include "http/proxy.h"

namespace http {

struct TransportOptions {
  // Trusted certificates: a PEM file and directories (':'-separated, hashed names). Empty
  // means the system's store.
  std::string caFile;
  std::string caDir;
  ProxyConfig proxy;
  // Name lookup and connecting; libcurl counts a proxy tunnel and the TLS handshake in
  // this limit too.
  std::chrono::milliseconds connectTimeout{30'000};
  // From the first TLS message to the end of the handshake. libcurl checks it about once
  // a second, so it is not exact to the millisecond.
  std::chrono::milliseconds tlsHandshakeTimeout{10'000};
  // A request fails when nothing at all arrives for this long: while connecting, in the
  // TLS handshake, while waiting for the reply or between its bytes; and when it has not
  // finished ten times this long after it began, so that a reply trickling in cannot hold
  // the run either. Zero: neither limit, and the two limits above alone bound a request.
  // Exact to about a second: libcurl looks in on a quiet transfer about once a second.
  std::chrono::nanoseconds idleTimeout{};
  // A request fails when it has not finished this long after it began, whatever arrives.
  // Zero: no such limit.
  std::chrono::nanoseconds requestLimit{};
  // Plain http:// besides https://, for a monitor on the local network. The drive service
  // is reached over TLS only.
  bool allowPlainHttp = false;
  // Asked before a request is sent and again while it is in flight (about once a second
  // when nothing arrives, and sooner after a signal): true abandons the request, which
  // fails as not passing. Unset: never.
  std::function<bool()> abandon;
};

// SSL_CERT_FILE and SSL_CERT_DIR for trust, and the proxy variables (http/proxy.h).
TransportOptions TransportOptionsFromEnvironment();

std::shared_ptr<Transport> NewCurlTransport(TransportOptions options);

}  // namespace http
