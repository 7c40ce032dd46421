// Room http/: HTTPS POST with our redirect rules, the libcurl transport, proxy choice,
// addresses and status texts. It knows nothing of the drive service, its records or its
// tokens beyond the header values a caller hands it; it may use only base/.
//
// The HTTPS channel under the drive client. A Transport performs one exchange on the
// wire and never follows redirects; Post() adds what the tool needs on top of it
// (redirects followed our way, the `Post "URL": cause` error form), so that layer is the
// same for the real libcurl transport and the in-memory one tests use.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // "POST" or "GET"
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

// The largest reply body, counted after decompression, that a transport takes in. A larger
// one fails the call when the limit is passed and is read no further: one reply must not
// be able to exhaust the machine.
inline constexpr std::size_t kMaxReplyBody = std::size_t{64} << 20;

struct Response {
  int status = 0;
  // "200 OK": over HTTP/1.x the status line after the version as sent, over HTTP/2 the
  // code and the standard reason phrase.
  std::string statusText;
  std::vector<Header> headers;
  std::string body;  // already decompressed; empty when a refusal's body broke off

  // First header of that name, compared without regard to case.
  std::optional<std::string> HeaderValue(std::string_view name) const;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // One request and its reply. The error is the cause alone, without the method and URL.
  virtual base::Result<Response> RoundTrip(const Request& request) = 0;
};

// The real transport: libcurl with one connection cache for the whole run. When the
// libcurl at hand lacks what the transport relies on (http/libcurl_check.h), every
// request fails with the reason before anything is sent.
std::shared_ptr<Transport> NewCurlTransport();

// Whether a reply with this status says the service did not do the work for a reason
// that passes (a timeout on its side, too many requests, an overloaded or failing
// server), so the same request may be sent again: 408, 429, 500, 502, 503 and 504.
bool IsPassingStatus(int status);

// POSTs `body` to `url`, following redirects. A failure reads `Post "URL": cause` and
// keeps the transport's word on whether it is passing; a refused redirect is not.
base::Result<Response> Post(Transport& transport, const std::string& url,
                            std::vector<Header> headers, std::string body);

}  // namespace http
