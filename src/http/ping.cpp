/*
 * Builds each ping's URL and body and sends it through the shared transport. Start and End both
 * take their address from urlFor and pass a finished Request to send, which turns a missing reply
 * or one outside 2xx into an error after the second try. The constructor does not run
 * CheckPingUrl, so a caller has to do that before it builds a Pinger.
 */
#include "http/ping.h"

#include <utility>

#include "http/url.h"

namespace http {

Pinger::Pinger(std::string url, std::string runId, std::shared_ptr<Transport> transport)
    : url_(std::move(url)), runId_(std::move(runId)), transport_(std::move(transport)) {}

base::Status CheckPingUrl(const std::string& url) {
  auto parts = ParseUrl(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) {
    return base::Fail("not an http:// or https:// URL");
  }
  return {};
}

std::string_view PingBody(std::string_view text) {
  if (text.size() <= kLargestPingBody) return text;
  // A text of 100,005 bytes is first cut at offset 5; the loop then steps over continuation bytes
  // (10xxxxxx) until a character starts.
  std::size_t from = text.size() - kLargestPingBody;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xc0) == 0x80) ++from;
  return text.substr(from);
}

// URL/leaf?rid=ID, keeping a query the URL has and dropping a fragment.
std::string Pinger::urlFor(std::string_view leaf) const {
  // The fragment goes first, so a '?' inside it is not taken for the start of a query.
  std::string base = url_.substr(0, url_.find('#'));
  std::string query;
  if (const auto mark = base.find('?'); mark != std::string::npos) {
    query = base.substr(mark + 1);
    base.resize(mark);
  }
  if (base.ends_with('/')) base.pop_back();
  std::string url = base + "/" + std::string(leaf) + "?";
  if (!query.empty()) url += query + "&";
  return url + "rid=" + runId_;
}

base::Status Pinger::send(const Request& request, std::string_view what) {
  auto parts = ParseUrl(request.url);
  const std::string where =
      std::string(what) + " to " + (parts ? parts->host : std::string("the monitor")) + ": ";
  base::Error last;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = transport_->RoundTrip(request);
    if (reply && reply->status >= 200 && reply->status <= 299) return {};
    // Overwritten by each failed try, so the caller sees the second try's error.
    last = reply ? base::Error{reply->statusText} : reply.error();
  }
  return base::Fail(where + last.text);
}

base::Status Pinger::Start() {
  return send(Request{.method = "GET", .url = urlFor("start"), .headers = {}, .body = {}},
              "GET /start");
}

base::Status Pinger::End(int exitStatus, std::string_view text) {
  const std::string leaf = std::to_string(exitStatus);
  return send(Request{.method = "POST",
                      .url = urlFor(leaf),
                      .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
                      .body = std::string(PingBody(text))},
              "POST /" + leaf);
}

}  // namespace http
