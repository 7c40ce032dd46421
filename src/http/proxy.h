// Which proxy, if any, carries a request. libcurl's own environment handling would send
// loopback traffic through a proxy and reads the variables on every transfer, so the
// choice is made here, once per run, and libcurl is only told the outcome.
// The drive service is reached over HTTPS only; plain HTTP is for a ping to a monitor on
// the local network, and has its own proxy variables.
#pragma once

#include <string>
#include <string_view>

namespace http {

struct ProxyConfig {
  // The proxy for HTTPS requests ("host:port" or a URL); empty: connect directly.
  std::string httpsProxy;
  // Comma-separated exclusions: "*", host names (matching the name and its sub-domains),
  // ".name" or "*.name" (sub-domains only), IP addresses, CIDR ranges, each optionally
  // with ":port".
  std::string noProxy;
  // The proxy for plain-HTTP requests, as `httpsProxy` is for HTTPS.
  std::string httpProxy;
};

// HTTPS_PROXY, else https_proxy; http_proxy, else HTTP_PROXY (the lower-case name first,
// as most HTTP clients read it); NO_PROXY, else no_proxy. An empty variable counts as
// unset.
ProxyConfig ProxyConfigFromEnvironment();

// The proxy to use for a `scheme` ("https" or "http") request to `host` (a name or an IP
// address, IPv6 with or without brackets) and `port`, or "" for a direct connection.
// localhost and loopback addresses are always direct.
std::string ProxyFor(const ProxyConfig& config, std::string_view scheme, std::string_view host,
                     int port);

}  // namespace http
