// Proxy choice for one request; see proxy.h. The exclusion rules are parsed on each call:
// the list is short and a run makes few requests.
#include "http/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/ascii.h"

namespace http {

namespace {

// An address in the IPv6 form, IPv4 ones mapped (::ffff:a.b.c.d), so that both compare
// alike.
struct IpAddress {
  // An IPv4 address sits in bytes 12 to 15. `v4` keeps the families apart, so that an IPv6 range
  // never takes in an IPv4 address.
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

std::optional<IpAddress> parseIp(const std::string& text) {
  IpAddress ip;
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    ip.v4 = true;
    ip.bytes[10] = ip.bytes[11] = 0xff;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&v4), 4, ip.bytes.begin() + 12);
    return ip;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&v6), 16, ip.bytes.begin());
    static constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0,    0,
                                                                0, 0, 0, 0, 0xff, 0xff};
    ip.v4 = std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), ip.bytes.begin());
    return ip;
  }
  return std::nullopt;
}

bool isLoopback(const IpAddress& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  return std::all_of(ip.bytes.begin(), ip.bytes.begin() + 15, [](auto b) { return b == 0; }) &&
         ip.bytes[15] == 1;
}

bool prefixMatches(const IpAddress& net, int bits, const IpAddress& ip) {
  if (net.v4 != ip.v4) return false;
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const int mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
    if ((net.bytes[i] & mask) != (ip.bytes[i] & mask)) return false;
  }
  return true;
}

std::string lowerTrimmed(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return base::AsciiLower(text);
}

// "a/b" as a CIDR range, or nothing.
bool cidrContains(const std::string& entry, const std::optional<IpAddress>& ip) {
  const auto slash = entry.find('/');
  const auto net = parseIp(entry.substr(0, slash));
  const std::string bitsText = entry.substr(slash + 1);
  // At most three digits, so atoi cannot overflow; the range check follows below.
  if (!net || bitsText.empty() || bitsText.size() > 3 ||
      !std::all_of(bitsText.begin(), bitsText.end(), ::isdigit)) {
    return false;
  }
  // NOLINTNEXTLINE(cert-err34-c): one to three digits, checked above, cannot fail to convert.
  const int bits = std::atoi(bitsText.c_str());
  if (bits > (net->v4 ? 32 : 128)) return false;
  return ip && prefixMatches(*net, net->v4 ? bits + 96 : bits, *ip);
}

// Splits "host:port" and "[v6]:port"; anything else is a host without a port.
void splitHostPort(const std::string& entry, std::string& host, std::string& port) {
  // The whole entry is the default, which a bare IPv6 address such as "fd00::1" keeps because it
  // has more than one colon. "[fd00::1]:443" gives "fd00::1" and "443".
  host = entry;
  port.clear();
  if (!entry.empty() && entry.front() == '[') {
    const auto close = entry.find(']');
    if (close == std::string::npos) return;
    host = entry.substr(1, close - 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
    return;
  }
  const auto colon = entry.find(':');
  if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
}

bool excluded(const std::string& noProxy, const std::string& host,
              const std::optional<IpAddress>& ip, const std::string& port) {
  std::size_t start = 0;
  // For "a,b" the entries start at 0 and 2, and the next start, 4, is past the size of 3 and ends
  // the loop. An empty list gives one empty entry, which is skipped.
  while (start <= noProxy.size()) {
    auto end = noProxy.find(',', start);
    if (end == std::string::npos) end = noProxy.size();
    const std::string entry = lowerTrimmed(std::string_view(noProxy).substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (cidrContains(entry, ip)) return true;
      continue;
    }
    std::string entryHost, entryPort;
    splitHostPort(entry, entryHost, entryPort);
    // An entry such as ":443" has no host; skipping it also keeps front() below from reading an
    // empty string.
    if (entryHost.empty()) continue;
    const bool portMatches = entryPort.empty() || entryPort == port;
    if (const auto entryIp = parseIp(entryHost)) {
      // An address entry matches only as an address, never as a name's suffix.
      if (ip && entryIp->bytes == ip->bytes && portMatches) return true;
      continue;
    }
    // "name" covers the name and its sub-domains, ".name" and "*.name" sub-domains only.
    if (entryHost.starts_with("*.")) entryHost.erase(0, 1);
    // Read before the dot is added, since afterwards both kinds of entry look alike. "example.com"
    // is compared as ".example.com", so "api.example.com" matches and "badexample.com" does not;
    // the name itself is compared without the dot.
    const bool coversName = entryHost.front() != '.';
    if (coversName) entryHost.insert(0, ".");
    if ((host.ends_with(entryHost) || (coversName && host == entryHost.substr(1))) && portMatches) {
      return true;
    }
  }
  return false;
}

std::string firstSet(const char* first, const char* second) {
  for (const char* name : {first, second}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

ProxyConfig ProxyConfigFromEnvironment() {
  // The values are given by position and must follow the field order of ProxyConfig: HTTPS proxy,
  // exclusions, HTTP proxy.
  return ProxyConfig{firstSet("HTTPS_PROXY", "https_proxy"), firstSet("NO_PROXY", "no_proxy"),
                     firstSet("http_proxy", "HTTP_PROXY")};
}

std::string ProxyFor(const ProxyConfig& config, std::string_view scheme, std::string_view host,
                     int port) {
  // Any scheme other than exactly "http" takes the HTTPS proxy.
  const std::string& proxy = scheme == "http" ? config.httpProxy : config.httpsProxy;
  if (proxy.empty()) return "";
  // Lower case is needed because exclusion entries are lowered too and then compared byte for
  // byte. The brackets come off next, since parseIp does not accept them.
  std::string name = lowerTrimmed(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name == "localhost") return "";
  const auto ip = parseIp(name);
  // Decided before the exclusions, so loopback stays direct whatever noProxy holds.
  if (ip && isLoopback(*ip)) return "";
  if (excluded(config.noProxy, name, ip, std::to_string(port))) return "";
  return proxy;
}

}  // namespace http
