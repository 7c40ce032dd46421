// Redirects followed the tool's way on top of any Transport, and the `Post "URL": cause`
// error form. The wire itself is in curl_transport.cpp.
#include "http/http.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "http/url.h"

namespace http {

namespace {

constexpr int kMaxRequests = 10;

void removeHeader(std::vector<Header>& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const Header& h) { return base::EqualsIgnoringAsciiCase(h.name, name); });
}

void setHeader(std::vector<Header>& headers, std::string name, std::string value) {
  removeHeader(headers, name);
  headers.push_back(Header{std::move(name), std::move(value)});
}

// Whether credentials meant for `previous` may go to `next`: the same host, or a
// sub-domain of it. Hosts are lower case already; an IPv6 address matches only itself.
bool sameOrSubdomain(const std::string& next, const std::string& previous) {
  if (next == previous) return true;
  if (next.find(':') != std::string::npos) return false;
  return next.size() > previous.size() && next.ends_with(previous) &&
         next[next.size() - previous.size() - 1] == '.';
}

// An address may carry a password (in a service address file or a redirect); it stays
// out of messages.
base::Error postError(const std::string& url, const std::string& cause,
                      base::Error::Passing passing = base::Error::Passing::kNo) {
  return base::Error{"Post \"" + RedactedUrl(url) + "\": " + cause, passing};
}

}  // namespace

bool IsPassingStatus(int status) {
  static constexpr int kPassing[] = {408, 429, 500, 502, 503, 504};
  return std::ranges::find(kPassing, status) != std::end(kPassing);
}

std::optional<std::string> Response::HeaderValue(std::string_view name) const {
  for (const Header& header : headers) {
    if (base::EqualsIgnoringAsciiCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

base::Result<Response> Post(Transport& transport, const std::string& url,
                            std::vector<Header> headers, std::string body) {
  Request request{"POST", url, std::move(headers), std::move(body)};
  for (int sent = 1;; ++sent) {
    auto response = transport.RoundTrip(request);
    if (!response) {
      return std::unexpected(
          postError(request.url, response.error().text, response.error().passing));
    }

    const int status = response->status;
    const bool keepsMethod = status == 307 || status == 308;
    if (!keepsMethod && status != 301 && status != 302 && status != 303) return response;
    const auto location = response->HeaderValue("Location");
    if (!location || location->empty()) return response;

    auto next = ResolveUrl(request.url, *location);
    if (!next) {
      return std::unexpected(postError(request.url, "failed to parse Location header \"" +
                                                        *location + "\": " + next.error().text));
    }
    if (sent >= kMaxRequests) {
      return std::unexpected(
          postError(*next, "stopped after " + std::to_string(kMaxRequests) + " redirects"));
    }
    const auto nextParts = ParseUrl(*next);
    const auto previousParts = ParseUrl(request.url);
    // A redirect must never carry the bearer token or a re-sent refresh token in clear.
    if (!nextParts || nextParts->scheme != "https") {
      return std::unexpected(postError(*next, "redirect to non-HTTPS address refused"));
    }
    // Once dropped for a foreign host, "Authorization" stays dropped for the rest of the
    // chain, even if a later hop comes back.
    if (!previousParts || !sameOrSubdomain(nextParts->host, previousParts->host)) {
      removeHeader(request.headers, "Authorization");
    }
    setHeader(request.headers, "Referer", RefererFor(request.url));
    if (!keepsMethod) {
      request.method = "GET";
      request.body.clear();
      removeHeader(request.headers, "Content-Length");
    }
    request.url = std::move(*next);
  }
}

}  // namespace http
