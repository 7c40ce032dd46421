// The real transport: one libcurl easy handle for the whole run, so that its connection
// cache, name cache and TLS sessions serve every request. It does one exchange per call
// and never follows redirects (http.cpp does). libcurl's own handling of proxies, trust
// variables and reason phrases does not fit the tool, so those are done here.
#include "http/curl_transport.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "http/libcurl_check.h"
#include "http/reason_phrase.h"
#include "http/url.h"
#include "version.h"

namespace http {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Passing = base::Error::Passing;

constexpr const char* kReplyBodyTooLarge = "reply body larger than 64 MiB";
constexpr const char* kAbandoned = "abandoned, as the run is stopping";
static_assert(kMaxReplyBody == 64u << 20, "the error text names the limit");

// What one exchange collects from libcurl's callbacks.
struct Exchange {
  CURL* easy = nullptr;
  Response response;
  std::string_view body;
  std::size_t bodySent = 0;
  bool resendRefused = false;
  std::chrono::milliseconds tlsHandshakeTimeout{};
  bool handshaking = false;
  SteadyClock::time_point handshakeStart;
  bool handshakeTimedOut = false;
  // The final reply's header block has ended (interim blocks start a new response).
  bool headersDone = false;
  // The body passed kMaxReplyBody and reading stopped.
  bool bodyTooLarge = false;
  // The idle limit (zero: none), and when the peer last showed it was there: a byte or a
  // TLS record received, or request bytes taken in.
  std::chrono::nanoseconds idleTimeout{};
  SteadyClock::time_point lastActivity;
  curl_off_t received = 0;
  curl_off_t sent = 0;
  bool idleTimedOut = false;
  const std::function<bool()>* abandon = nullptr;
  bool abandoned = false;
};

base::Error failure(std::string text, Passing passing) {
  return base::Error{std::move(text), passing};
}

// Ten times the idle limit, or the longest length when that does not fit.
std::chrono::nanoseconds totalLimit(std::chrono::nanoseconds idle) {
  constexpr auto kLongest = std::chrono::nanoseconds::max();
  return idle > kLongest / 10 ? kLongest : idle * 10;
}

// libcurl's limits are whole milliseconds in a long; a limit is never rounded down to
// zero, which libcurl would read as "no limit".
long limitMilliseconds(std::chrono::nanoseconds limit) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  return static_cast<long>(std::clamp<int64_t>(ms, 1, LONG_MAX));
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "HTTP/1.1 200 OK" keeps "200 OK" as sent; HTTP/2 and later carry no reason phrase, so
// the standard one stands in.
void startResponse(Response& response, std::string_view line) {
  response = Response{};
  const auto space = line.find(' ');
  const std::string_view version = line.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  int code = 0;
  for (std::size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    code = code * 10 + (rest[i] - '0');
  }
  response.status = code;
  if (version.starts_with("HTTP/1.") || version == "HTTP/1") {
    response.statusText = std::string(rest);
  } else {
    response.statusText = StandardStatusText(code);
  }
}

// A body that arrives as it is, with its length announced, gets its room at once, so it
// is never copied while growing. A compressed one grows by doubling, up to the limit.
void reserveBody(Response& response) {
  if (response.HeaderValue("Content-Encoding")) return;
  const auto length = response.HeaderValue("Content-Length");
  if (!length) return;
  std::size_t announced = 0;
  const auto parsed = std::from_chars(length->data(), length->data() + length->size(), announced);
  if (parsed.ec != std::errc() || parsed.ptr != length->data() + length->size()) return;
  response.body.reserve(std::min(announced, kMaxReplyBody));
}

// Called once per header line, status lines included. Every interim block (100 Continue,
// a proxy's CONNECT reply) starts with a status line, so only the final reply survives.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->lastActivity = SteadyClock::now();
  auto& response = exchange->response;
  std::string_view line(data, size * count);
  if (line.ends_with("\n")) line.remove_suffix(1);
  if (line.ends_with("\r")) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    startResponse(response, line);
    exchange->headersDone = false;
  } else if (line.empty()) {
    exchange->headersDone = response.status >= 200;
    if (exchange->headersDone) reserveBody(response);
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!response.headers.empty()) {
      response.headers.back().value += " ";
      response.headers.back().value += trimBlanks(line);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    response.headers.push_back(Header{std::string(line.substr(0, colon)),
                                      std::string(trimBlanks(line.substr(colon + 1)))});
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->lastActivity = SteadyClock::now();
  std::string& body = exchange->response.body;
  const std::size_t n = size * count;
  if (n > kMaxReplyBody - body.size()) {
    exchange->bodyTooLarge = true;
    return 0;  // anything but n makes libcurl abort the transfer
  }
  if (body.size() + n > body.capacity()) {
    // std::string::reserve would round a request up to twice the old capacity, past the
    // limit; a fresh string takes the size asked for.
    std::string bigger;
    bigger.reserve(std::clamp(2 * body.capacity(), body.size() + n, kMaxReplyBody));
    bigger.append(body);
    body.swap(bigger);
  }
  body.append(data, n);
  return n;
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = std::min(size * count, exchange->body.size() - exchange->bodySent);
  std::memcpy(buffer, exchange->body.data() + exchange->bodySent, n);
  exchange->bodySent += n;
  return n;
}

// libcurl sends a request again on a fresh connection when a reused one gives no reply,
// even after the body went out. The service may then have acted on it already (a refresh
// token spent, an item deleted), so a request is only sent again while none of its body
// has been handed over.
int onRewindBody(void* user, curl_off_t, int) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->bodySent == 0) return CURL_SEEKFUNC_OK;
  exchange->resendRefused = true;
  return CURL_SEEKFUNC_FAIL;
}

// libcurl has no limit of its own for the TLS handshake, only one for the whole connect
// phase, and none for a quiet peer; OpenSSL's callbacks mark the handshake's start and end
// and each TLS record received, and the progress callback, which libcurl calls about once
// a second while nothing happens, enforces both limits. So they are exact to a second.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->abandon != nullptr && (*exchange->abandon)()) {
    exchange->abandoned = true;
    return 1;
  }
  const auto now = SteadyClock::now();
  // Raw bytes: a compressed body may arrive for a while before any of it decompresses.
  // Request bytes count too: a peer that stops reading stops taking them once the
  // socket's buffer is full.
  if (received != exchange->received || sent != exchange->sent) {
    exchange->received = received;
    exchange->sent = sent;
    exchange->lastActivity = now;
  }
  if (exchange->idleTimeout.count() > 0 && now - exchange->lastActivity > exchange->idleTimeout) {
    exchange->idleTimedOut = true;
    return 1;
  }
  if (!exchange->handshaking || now - exchange->handshakeStart <= exchange->tlsHandshakeTimeout) {
    return 0;
  }
  // Once the request is on its way the connection is established; a stray handshake mark
  // (a TLS 1.3 session ticket) must not cut a slow reply. When libcurl cannot say, the
  // exchange is given the benefit of the doubt until the next tick.
  curl_off_t pretransfer = 0;
  if (curl_easy_getinfo(exchange->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK ||
      pretransfer != 0) {
    return 0;
  }
  exchange->handshakeTimedOut = true;
  return 1;
}

std::once_flag gGlobalInit;
int gTransportIndex = -1;
base::Status gLibcurlUsable;

// Once per process: OpenSSL chosen where libcurl offers several TLS libraries, libcurl
// checked for what the transport relies on, and the slot OpenSSL keeps the transport in.
// A failure here fails every request of the run with the same text.
base::Status globalInit() {
  std::call_once(gGlobalInit, [] {
    // Where libcurl offers several TLS libraries this picks OpenSSL; whatever it answers,
    // the check tells from libcurl's own description which one is in use.
    (void)curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    gLibcurlUsable = CheckLibcurl(*info, OPENSSL_version_major());
    if (!gLibcurlUsable) return;
    if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      gLibcurlUsable = base::Fail(std::string("libcurl cannot start: ") + curl_easy_strerror(rc));
      return;
    }
    gTransportIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    if (gTransportIndex < 0) gLibcurlUsable = base::Fail("OpenSSL cannot start: out of memory");
  });
  return gLibcurlUsable;
}

// Applies options in order and keeps the first one libcurl refuses. A refusal is not only
// out of memory: a libcurl on another TLS library refuses the SSL-context hook, one
// without HTTP/2 the protocol choice, and each would quietly drop a protection.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <class T>
  void operator()(CURLoption option, T value) {
    if (refusal_ != CURLE_OK) return;
    if (const CURLcode rc = curl_easy_setopt(easy_, option, value); rc != CURLE_OK) {
      refusal_ = rc;
      refused_ = option;
    }
  }

  base::Status Outcome() const {
    if (refusal_ == CURLE_OK) return {};
    const curl_easyoption* described = curl_easy_option_by_id(refused_);
    const std::string name = described != nullptr ? std::string("CURLOPT_") + described->name
                                                  : "option " + std::to_string(refused_);
    return base::Fail("libcurl refused " + name + ": " + curl_easy_strerror(refusal_));
  }

 private:
  CURL* easy_;
  CURLcode refusal_ = CURLE_OK;
  CURLoption refused_{};
};

// Whether any of the request may have reached the service: from then on a broken
// connection leaves its outcome unknown. libcurl notes the time just before it starts
// sending on an established connection, new or reused.
bool requestStarted(CURL* easy, const Exchange& exchange) {
  curl_off_t pretransfer = 0;
  if (curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK) return true;
  return pretransfer != 0 || exchange.bodySent != 0;
}

// What a failure of libcurl means for a second try of the same request. Until a
// connection stands nothing has been sent, so a network failure is passing; after that,
// a broken connection may have cut off a request the service acted on. A certificate
// that is not trusted, a reply that breaks the protocol and everything else not listed
// stay as they are however often they are tried.
Passing passingOf(CURLcode rc, bool started) {
  switch (rc) {
    // A name lookup fails for a while when the resolver or the network is down, and the
    // tool must outlast such spells.
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return Passing::kYes;
    // A handshake that breaks off is mostly a connection reset on the way; a refused
    // certificate has codes of its own below.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return started ? Passing::kUnknownOutcome : Passing::kYes;
    // Named for the reader: trust and protocol failures must never move up the list.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    default:
      return Passing::kNo;
  }
}

// Keeps `list` whole when libcurl cannot grow it.
bool appendLine(curl_slist*& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (grown == nullptr) return false;
  list = grown;
  return true;
}

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(TransportOptions options)
      : options_(std::move(options)), usable_(globalInit()) {
    if (usable_) easy_ = curl_easy_init();
    if (usable_ && easy_ == nullptr) usable_ = base::Fail("libcurl cannot create a handle");
  }
  ~CurlTransport() override {
    std::lock_guard lock(mutex_);
    current_ = nullptr;
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  base::Result<Response> RoundTrip(const Request& request) override;

 private:
  // The SSL_CTX of a connection outlives the exchange that opened it, so OpenSSL's
  // callbacks find the exchange in progress through the transport, never directly.
  static CURLcode onSslContext(CURL*, void* sslContext, void* user) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // Without the slot the handshake would run unbounded.
    if (SSL_CTX_set_ex_data(context, gTransportIndex, user) != 1) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_info_callback(context, &CurlTransport::onTlsInfo);
    // libcurl sets a message callback of its own only for verbose output, which the
    // transport never asks for.
    SSL_CTX_set_msg_callback(context, &CurlTransport::onTlsMessage);
    return CURLE_OK;
  }
  static Exchange* exchangeOf(const SSL* ssl) {
    auto* self =
        static_cast<CurlTransport*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), gTransportIndex));
    return self == nullptr ? nullptr : self->current_;
  }
  // Every record received, in the handshake or after it: a peer that sends a large
  // handshake or reply slowly is not idle, though libcurl sees none of it yet.
  static void onTlsMessage(int isWrite, int, int, const void*, size_t, SSL* ssl, void*) {
    Exchange* exchange = exchangeOf(ssl);
    if (isWrite == 0 && exchange != nullptr) exchange->lastActivity = SteadyClock::now();
  }
  static void onTlsInfo(const SSL* ssl, int where, int) {
    Exchange* exchange = exchangeOf(ssl);
    if (exchange == nullptr) return;
    if ((where & SSL_CB_HANDSHAKE_START) != 0) {
      exchange->handshaking = true;
      exchange->handshakeStart = SteadyClock::now();
    }
    if ((where & SSL_CB_HANDSHAKE_DONE) != 0) exchange->handshaking = false;
  }

  // Sets every option of one exchange, by concern.
  base::Status configure(const Request& request, Exchange& exchange, curl_slist*& headers);
  void configureTrust(OptionSetter& set);
  void configureLimits(OptionSetter& set);
  void configureProxy(OptionSetter& set, const UrlParts& target);
  base::Status configureHeaders(OptionSetter& set, const Request& request, curl_slist*& headers);
  base::Status configureExchange(OptionSetter& set, const Request& request, Exchange& exchange);
  base::Error wireFailure(CURLcode rc, const Exchange& exchange) const;
  // libcurl's limit for name lookup, connecting and the TLS handshake together.
  std::chrono::nanoseconds connectLimit() const {
    const auto idle = options_.idleTimeout;
    return idle.count() > 0 && idle < options_.connectTimeout ? idle : options_.connectTimeout;
  }

  const TransportOptions options_;
  // Why this transport cannot send, if it cannot; every request then fails with it.
  base::Status usable_;
  std::mutex mutex_;
  CURL* easy_ = nullptr;
  Exchange* current_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
};

// Trust: TLS versions, certificate checks and where the trusted certificates are.
void CurlTransport::configureTrust(OptionSetter& set) {
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  const long tlsVersions =
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
  set(CURLOPT_SSLVERSION, tlsVersions);
  set(CURLOPT_PROXY_SSLVERSION, tlsVersions);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl reads neither SSL_CERT_FILE nor SSL_CERT_DIR; without them its built-in
  // system paths apply.
  if (!options_.caFile.empty()) {
    set(CURLOPT_CAINFO, options_.caFile.c_str());
    set(CURLOPT_PROXY_CAINFO, options_.caFile.c_str());
  }
  if (!options_.caDir.empty()) {
    set(CURLOPT_CAPATH, options_.caDir.c_str());
    set(CURLOPT_PROXY_CAPATH, options_.caDir.c_str());
  }
  set(CURLOPT_SSL_CTX_FUNCTION, &CurlTransport::onSslContext);
  set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
}

// Time limits and how long connections are kept.
void CurlTransport::configureLimits(OptionSetter& set) {
  // No byte arrives before a connection stands, so the idle limit bounds connecting too.
  set(CURLOPT_CONNECTTIMEOUT_MS, limitMilliseconds(connectLimit()));
  auto whole = options_.requestLimit;
  if (options_.idleTimeout.count() > 0 &&
      (whole.count() == 0 || totalLimit(options_.idleTimeout) < whole)) {
    whole = totalLimit(options_.idleTimeout);
  }
  if (whole.count() > 0) set(CURLOPT_TIMEOUT_MS, limitMilliseconds(whole));
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 30L);
  set(CURLOPT_TCP_KEEPINTVL, 30L);
  set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
  set(CURLOPT_MAXAGE_CONN, 90L);
  set(CURLOPT_MAXCONNECTS, 100L);
}

// The proxy for `host`, chosen here rather than by libcurl.
void CurlTransport::configureProxy(OptionSetter& set, const UrlParts& target) {
  // An explicit proxy and an explicit empty exclusion list keep libcurl from reading the
  // proxy variables itself.
  const std::string proxy = ProxyFor(options_.proxy, target.scheme, target.host, target.port);
  set(CURLOPT_PROXY, proxy.c_str());
  set(CURLOPT_NOPROXY, "");
  // A plain-HTTP request has nothing to hide from its proxy, and many proxies tunnel only
  // to port 443: it goes as a proxy request, not through a tunnel.
  if (!proxy.empty() && target.scheme == "https") {
    set(CURLOPT_HTTPPROXYTUNNEL, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }
}

// The request's header lines, checked, and the few libcurl would add on its own.
base::Status CurlTransport::configureHeaders(OptionSetter& set, const Request& request,
                                             curl_slist*& headers) {
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set(CURLOPT_USERAGENT, "drive-sweep/" DRIVE_SWEEP_VERSION);
  // libcurl would add "Accept: */*" and, for larger bodies, "Expect: 100-continue".
  if (!appendLine(headers, "Accept:") || !appendLine(headers, "Expect:")) {
    return base::Fail("out of memory");
  }
  for (const Header& header : request.headers) {
    // A line break would start a header of the caller's making; the value is not quoted
    // in the error since it may be a token.
    if (header.name.empty() || header.name.find_first_of(":\r\n") != std::string::npos ||
        header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return base::Fail("invalid header field \"" + header.name + "\"");
    }
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!appendLine(headers, line)) return base::Fail("out of memory");
  }
  set(CURLOPT_HTTPHEADER, headers);

  return {};
}

// The method and body, and the callbacks through which the exchange is seen.
base::Status CurlTransport::configureExchange(OptionSetter& set, const Request& request,
                                              Exchange& exchange) {
  if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    exchange.body = request.body;
    set(CURLOPT_READFUNCTION, &onReadBody);
    set(CURLOPT_READDATA, static_cast<void*>(&exchange));
    set(CURLOPT_SEEKFUNCTION, &onRewindBody);
    set(CURLOPT_SEEKDATA, static_cast<void*>(&exchange));
  } else if (request.method == "GET" && request.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    return base::Fail("unsupported request method " + request.method);
  }

  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&exchange));
  return {};
}

base::Status CurlTransport::configure(const Request& request, Exchange& exchange,
                                      curl_slist*& headers) {
  auto target = ParseUrl(request.url);
  if (!target) return std::unexpected(target.error());

  // Resets options only: connections, names and TLS sessions stay cached.
  curl_easy_reset(easy_);
  errorText_[0] = '\0';
  OptionSetter set(easy_);
  set(CURLOPT_ERRORBUFFER, errorText_);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, options_.allowPlainHttp ? "http,https" : "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  configureTrust(set);
  configureLimits(set);
  configureProxy(set, *target);
  if (auto s = configureHeaders(set, request, headers); !s) return s;
  if (auto s = configureExchange(set, request, exchange); !s) return s;
  return set.Outcome();
}

base::Result<Response> CurlTransport::RoundTrip(const Request& request) {
  std::lock_guard lock(mutex_);
  if (!usable_) return std::unexpected(usable_.error());
  Exchange exchange;
  exchange.easy = easy_;
  exchange.tlsHandshakeTimeout = options_.tlsHandshakeTimeout;
  exchange.idleTimeout = options_.idleTimeout;
  if (options_.abandon) {
    if (options_.abandon()) return std::unexpected(failure(kAbandoned, Passing::kNo));
    exchange.abandon = &options_.abandon;
  }
  curl_slist* headers = nullptr;
  auto configured = configure(request, exchange, headers);
  CURLcode rc = CURLE_OK;
  if (configured) {
    current_ = &exchange;
    exchange.lastActivity = SteadyClock::now();
    rc = curl_easy_perform(easy_);
    current_ = nullptr;
  }
  // The list must outlive the transfer; the options still point at it until the next
  // reset. Should libcurl keep pointing at it, it is left allocated rather than freed.
  if (curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr) == CURLE_OK) {
    curl_slist_free_all(headers);
  }
  if (!configured) return std::unexpected(configured.error());

  if (exchange.handshakeTimedOut) {
    return std::unexpected(failure("TLS handshake timeout", Passing::kYes));
  }
  if (exchange.resendRefused) {
    return std::unexpected(
        failure("connection closed before the reply; the request is not sent again",
                Passing::kUnknownOutcome));
  }
  // A refusal is told by its status, which has arrived even when its body then fails to
  // (cut off, badly compressed, too large, too slow); only a 200 needs its body whole. A
  // body that broke off is not the body, so none is kept.
  if (rc != CURLE_OK) {
    if (!exchange.headersDone || exchange.response.status == 200) {
      return std::unexpected(wireFailure(rc, exchange));
    }
    std::string().swap(exchange.response.body);
  }
  if (exchange.response.status == 0) {
    long code = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
      return base::Fail("libcurl gave no status code");
    }
    exchange.response.status = static_cast<int>(code);
    exchange.response.statusText = StandardStatusText(exchange.response.status);
  }
  return std::move(exchange.response);
}

base::Error CurlTransport::wireFailure(CURLcode rc, const Exchange& exchange) const {
  if (exchange.bodyTooLarge) return failure(kReplyBodyTooLarge, Passing::kNo);
  if (exchange.abandoned) return failure(kAbandoned, Passing::kNo);
  const bool started = requestStarted(easy_, exchange);
  const auto idle = options_.idleTimeout;
  const std::string quiet = "nothing received for " + base::FormatDuration(idle);
  if (exchange.idleTimedOut) return failure(quiet, passingOf(CURLE_OPERATION_TIMEDOUT, started));
  if (rc == CURLE_OPERATION_TIMEDOUT && idle.count() > 0) {
    // libcurl's own limits. The connect phase's is at most the idle limit, a tenth of the
    // whole request's, so the latter can only end a request whose connection stands.
    // libcurl's clock is not ours: elapsed time cannot tell the two apart at the edge.
    if (started) {
      return failure("not finished within " + base::FormatDuration(totalLimit(idle)),
                     passingOf(rc, started));
    }
    if (connectLimit() == idle) return failure(quiet, passingOf(rc, started));
  }
  return failure(errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(rc),
                 passingOf(rc, started));
}

}  // namespace

TransportOptions TransportOptionsFromEnvironment() {
  TransportOptions options;
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr) options.caFile = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr) options.caDir = dir;
  options.proxy = ProxyConfigFromEnvironment();
  return options;
}

std::shared_ptr<Transport> NewCurlTransport(TransportOptions options) {
  return std::make_shared<CurlTransport>(std::move(options));
}

std::shared_ptr<Transport> NewCurlTransport() {
  return NewCurlTransport(TransportOptionsFromEnvironment());
}

}  // namespace http
