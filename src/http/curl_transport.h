// The libcurl transport's settings that come from outside the program: trust, proxy and
// the two connection-phase limits. NewCurlTransport() (http/http.h) reads them from the
// environment when it is called, which is once per run; tests pass them explicitly
// instead of changing the process environment.
#pragma once

#include <chrono>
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
};

// SSL_CERT_FILE and SSL_CERT_DIR for trust, and the proxy variables (http/proxy.h).
TransportOptions TransportOptionsFromEnvironment();

std::shared_ptr<Transport> NewCurlTransport(TransportOptions options);

}  // namespace http
