// URL helpers on libcurl's CURLU parser; see url.h.
#include "http/url.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "base/ascii.h"

namespace http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Schemes other than HTTPS must still parse, so that a redirect to one can be refused
// with a clear cause instead of a parse error.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

base::Result<UrlHandle> parse(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle) return base::Fail("out of memory");
  if (const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), kParseFlags);
      rc != CURLUE_OK) {
    return base::Fail(curl_url_strerror(rc));
  }
  return handle;
}

std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

base::Result<UrlParts> ParseUrl(const std::string& url) {
  auto handle = parse(url);
  if (!handle) return std::unexpected(handle.error());
  UrlParts parts;
  parts.scheme = base::AsciiLower(part(handle->get(), CURLUPART_SCHEME));
  parts.host = base::AsciiLower(part(handle->get(), CURLUPART_HOST));
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  // NOLINTNEXTLINE(cert-err34-c): libcurl hands back the port it has already parsed, in digits.
  parts.port = std::atoi(part(handle->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  return parts;
}

base::Result<std::string> ResolveUrl(const std::string& base, const std::string& reference) {
  auto handle = parse(base);
  if (!handle) return std::unexpected(handle.error());
  // Setting a URL on a handle that holds one resolves it as a reference to the old one.
  if (const CURLUcode rc =
          curl_url_set(handle->get(), CURLUPART_URL, reference.c_str(), kParseFlags);
      rc != CURLUE_OK) {
    return base::Fail(curl_url_strerror(rc));
  }
  return part(handle->get(), CURLUPART_URL);
}

std::string RefererFor(const std::string& url) {
  auto handle = parse(url);
  if (!handle) return url;
  // An address that may still hold a password is not passed on; an empty Referer is.
  for (const CURLUPart secret : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_FRAGMENT}) {
    if (curl_url_set(handle->get(), secret, nullptr, 0) != CURLUE_OK) return "";
  }
  return part(handle->get(), CURLUPART_URL);
}

std::string RedactedUrl(const std::string& url) {
  auto handle = parse(url);
  if (!handle || part(handle->get(), CURLUPART_PASSWORD).empty()) return url;
  if (curl_url_set(handle->get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK) {
    return "(an address with a password)";
  }
  return part(handle->get(), CURLUPART_URL);
}

}  // namespace http
