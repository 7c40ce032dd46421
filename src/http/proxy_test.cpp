/*
 * Checks ProxyFor's choice with configurations built in the tests, so the environment of the
 * machine plays no part. A table covers the exclusion rules for HTTPS requests, and two further
 * tests cover an empty configuration and the separation of the two schemes. An expected "" stands
 * for a direct connection throughout.
 */
#include "http/proxy.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(ProxyFor, ChoosesProxyOrDirect) {
  const std::string proxy = "http://proxy.example:3128";
  // `proxied` is true where the proxy's URL is expected and false where "" is; `name` is printed
  // when a row fails.
  struct Case {
    const char* name;
    std::string noProxy;
    std::string host;
    int port;
    bool proxied;
  };
  // Many rows come in pairs on either side of a rule: "example.com:8443" leaves port 443 proxied,
  // while "example.com:443" makes it direct.
  const Case cases[] = {
      {"plain host", "", "api.example.com", 443, true},
      {"localhost always direct", "", "localhost", 443, false},
      {"localhost any case", "", "LocalHost", 443, false},
      {"loopback v4", "", "127.0.0.1", 443, false},
      {"loopback v4 range", "", "127.8.9.10", 443, false},
      {"loopback v6", "", "::1", 443, false},
      {"loopback v6 bracketed", "", "[::1]", 443, false},
      {"sub-domain of localhost is a name", "", "sub.localhost", 443, true},
      {"star", "*", "api.example.com", 443, false},
      {"name covers itself", "example.com", "example.com", 443, false},
      {"name covers sub-domains", "example.com", "api.example.com", 443, false},
      {"name is not a bare suffix", "example.com", "badexample.com", 443, true},
      {"leading dot: sub-domains only", ".example.com", "example.com", 443, true},
      {"leading dot matches sub-domain", ".example.com", "a.example.com", 443, false},
      {"star-dot like leading dot", "*.example.com", "example.com", 443, true},
      {"star-dot matches sub-domain", "*.example.com", "a.example.com", 443, false},
      {"list with blanks and case", " other.org , EXAMPLE.com ", "api.example.com", 443, false},
      {"port must match", "example.com:8443", "example.com", 443, true},
      {"port matches", "example.com:443", "example.com", 443, false},
      {"ip exact", "10.1.2.3", "10.1.2.3", 443, false},
      {"ip other", "10.1.2.3", "10.1.2.4", 443, true},
      {"cidr v4", "10.0.0.0/8", "10.200.1.1", 443, false},
      {"cidr v4 outside", "10.0.0.0/8", "11.0.0.1", 443, true},
      {"cidr v6", "fd00::/8", "fd12::1", 443, false},
      {"cidr does not match names", "10.0.0.0/8", "ten.example", 443, true},
      {"v6 with port", "[fd00::1]:443", "fd00::1", 443, false},
      {"empty entries ignored", ",,", "api.example.com", 443, true},
  };
  for (const Case& c : cases) {
    // The plain-HTTP proxy stays empty, so a proxied row would fail if ProxyFor picked the wrong
    // field.
    const ProxyConfig config{proxy, c.noProxy, ""};
    EXPECT_EQ(ProxyFor(config, "https", c.host, c.port), c.proxied ? proxy : "") << c.name;
  }
}

TEST(ProxyFor, NoProxyConfiguredMeansDirect) {
  EXPECT_EQ(ProxyFor(ProxyConfig{}, "https", "api.example.com", 443), "");
}

TEST(ProxyFor, EachSchemeHasItsOwnProxyAndTheSameExclusions) {
  const ProxyConfig config{"http://tls-proxy:3128", "lan.example", "http://plain-proxy:3128"};
  EXPECT_EQ(ProxyFor(config, "https", "api.example.com", 443), "http://tls-proxy:3128");
  EXPECT_EQ(ProxyFor(config, "http", "monitor.example.com", 80), "http://plain-proxy:3128");
  // "lan.example" covers this sub-domain for plain HTTP through the same list that serves HTTPS.
  EXPECT_EQ(ProxyFor(config, "http", "monitor.lan.example", 80), "");
  EXPECT_EQ(ProxyFor(config, "http", "127.0.0.1", 8000), "");
  // With only the other scheme's proxy set, the request goes direct and does not borrow it; the
  // next line checks the reverse.
  EXPECT_EQ(ProxyFor({"http://tls-proxy:3128", "", ""}, "http", "monitor.example.com", 80), "");
  EXPECT_EQ(ProxyFor({"", "", "http://plain-proxy:3128"}, "https", "api.example.com", 443), "");
}

}  // namespace
}  // namespace http
