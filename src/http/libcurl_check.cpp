// Reading libcurl's self-description; see libcurl_check.h.
#include "http/libcurl_check.h"

#include <charconv>
#include <string>
#include <string_view>

namespace http {

namespace {

constexpr std::string_view kOpenSsl = "OpenSSL/";

std::string versionText(unsigned number) {
  return std::to_string(number >> 16) + "." + std::to_string((number >> 8) & 0xff) + "." +
         std::to_string(number & 0xff);
}

}  // namespace

base::Status CheckLibcurl(const curl_version_info_data& info, unsigned openSslMajor) {
  const std::string name = "libcurl " + (info.version != nullptr ? std::string(info.version)
                                                                 : versionText(info.version_num));
  if (info.version_num < kOldestLibcurl) {
    return base::Fail(name + " is older than " + versionText(kOldestLibcurl) +
                      ", which this program needs");
  }
  // A build with several TLS libraries lists the ones not in use in parentheses after
  // the one in use.
  const std::string_view tls = info.ssl_version != nullptr ? info.ssl_version : "";
  if ((info.features & CURL_VERSION_SSL) == 0 || tls.empty()) {
    return base::Fail(name + " is built without TLS; this program needs it built with OpenSSL");
  }
  if (!tls.starts_with(kOpenSsl)) {
    const std::string_view inUse = tls.substr(0, tls.find(' '));
    return base::Fail(name + " uses " + std::string(inUse) +
                      " for TLS; this program needs it built with OpenSSL");
  }
  unsigned major = 0;
  const std::string_view version = tls.substr(kOpenSsl.size());
  const auto parsed = std::from_chars(version.data(), version.data() + version.size(), major);
  if (parsed.ec != std::errc() || major != openSslMajor) {
    return base::Fail(name + " uses " + std::string(tls.substr(0, tls.find(' '))) +
                      ", but this program is built with OpenSSL " + std::to_string(openSslMajor));
  }
  if ((info.features & CURL_VERSION_LIBZ) == 0) {
    return base::Fail(name + " is built without gzip decompression, which this program needs");
  }
  if ((info.features & CURL_VERSION_HTTP2) == 0) {
    return base::Fail(name + " is built without HTTP/2, which this program needs");
  }
  return {};
}

}  // namespace http
