// The real transport: one libcurl easy handle for the whole run, so that its connection
// cache, name cache and TLS sessions serve every request. It does one exchange per call
// and never follows redirects (http.cpp does). libcurl's own handling of proxies, trust
// variables and reason phrases does not fit the tool, so those are done here.
#include "http/curl_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "http/reason_phrase.h"
#include "http/url.h"
#include "version.h"

namespace http {

namespace {

using SteadyClock = std::chrono::steady_clock;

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
};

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

// Called once per header line, status lines included. Every interim block (100 Continue,
// a proxy's CONNECT reply) starts with a status line, so only the final reply survives.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  auto& response = exchange->response;
  std::string_view line(data, size * count);
  if (line.ends_with("\n")) line.remove_suffix(1);
  if (line.ends_with("\r")) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    startResponse(response, line);
    exchange->headersDone = false;
  } else if (line.empty()) {
    exchange->headersDone = response.status >= 200;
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
  static_cast<Exchange*>(user)->response.body.append(data, size * count);
  return size * count;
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
// phase; OpenSSL's info callback marks the handshake's start and end, and the progress
// callback, which libcurl calls about once a second while connecting, enforces the limit.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  if (!exchange->handshaking ||
      SteadyClock::now() - exchange->handshakeStart <= exchange->tlsHandshakeTimeout) {
    return 0;
  }
  // Once the request is on its way the connection is established; a stray handshake mark
  // (a TLS 1.3 session ticket) must not cut a slow reply.
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(exchange->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer != 0) return 0;
  exchange->handshakeTimedOut = true;
  return 1;
}

std::once_flag gGlobalInit;
int gTransportIndex = -1;

void globalInit() {
  std::call_once(gGlobalInit, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gTransportIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  });
}

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(TransportOptions options) : options_(std::move(options)) {
    globalInit();
    easy_ = curl_easy_init();
  }
  ~CurlTransport() override {
    std::lock_guard lock(mutex_);
    current_ = nullptr;
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  util::Result<Response> RoundTrip(const Request& request) override;

 private:
  // The SSL_CTX of a connection outlives the exchange that opened it, so OpenSSL's
  // callbacks find the exchange in progress through the transport, never directly.
  static CURLcode onSslContext(CURL*, void* sslContext, void* user) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_ex_data(context, gTransportIndex, user);
    SSL_CTX_set_info_callback(context, &CurlTransport::onTlsInfo);
    return CURLE_OK;
  }
  static void onTlsInfo(const SSL* ssl, int where, int) {
    auto* self =
        static_cast<CurlTransport*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), gTransportIndex));
    if (self == nullptr || self->current_ == nullptr) return;
    if ((where & SSL_CB_HANDSHAKE_START) != 0) {
      self->current_->handshaking = true;
      self->current_->handshakeStart = SteadyClock::now();
    }
    if ((where & SSL_CB_HANDSHAKE_DONE) != 0) self->current_->handshaking = false;
  }

  util::Status configure(const Request& request, Exchange& exchange, curl_slist*& headers);

  const TransportOptions options_;
  std::mutex mutex_;
  CURL* easy_ = nullptr;
  Exchange* current_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
};

template <class T>
void set(CURL* easy, CURLoption option, T value) {
  // Every option used here exists in the libcurl the tool is built with; a failure could
  // only be out of memory, which the perform call then reports.
  curl_easy_setopt(easy, option, value);
}

util::Status CurlTransport::configure(const Request& request, Exchange& exchange,
                                      curl_slist*& headers) {
  auto target = ParseUrl(request.url);
  if (!target) return std::unexpected(target.error());

  CURL* easy = easy_;
  // Resets options only: connections, names and TLS sessions stay cached.
  curl_easy_reset(easy);
  errorText_[0] = '\0';
  set(easy, CURLOPT_ERRORBUFFER, errorText_);
  set(easy, CURLOPT_NOSIGNAL, 1L);
  set(easy, CURLOPT_URL, request.url.c_str());
  set(easy, CURLOPT_PROTOCOLS_STR, "https");
  set(easy, CURLOPT_FOLLOWLOCATION, 0L);

  set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  const long tlsVersions =
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
  set(easy, CURLOPT_SSLVERSION, tlsVersions);
  set(easy, CURLOPT_PROXY_SSLVERSION, tlsVersions);
  set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl reads neither SSL_CERT_FILE nor SSL_CERT_DIR; without them its built-in
  // system paths apply.
  if (!options_.caFile.empty()) {
    set(easy, CURLOPT_CAINFO, options_.caFile.c_str());
    set(easy, CURLOPT_PROXY_CAINFO, options_.caFile.c_str());
  }
  if (!options_.caDir.empty()) {
    set(easy, CURLOPT_CAPATH, options_.caDir.c_str());
    set(easy, CURLOPT_PROXY_CAPATH, options_.caDir.c_str());
  }
  set(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlTransport::onSslContext);
  set(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));

  set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  set(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  set(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  set(easy, CURLOPT_TCP_KEEPINTVL, 30L);
  set(easy, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
  set(easy, CURLOPT_MAXAGE_CONN, 90L);
  set(easy, CURLOPT_MAXCONNECTS, 100L);

  // An explicit proxy and an explicit empty exclusion list keep libcurl from reading the
  // proxy variables itself.
  const std::string proxy = ProxyFor(options_.proxy, target->host, target->port);
  set(easy, CURLOPT_PROXY, proxy.c_str());
  set(easy, CURLOPT_NOPROXY, "");
  if (!proxy.empty()) {
    set(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }

  set(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  set(easy, CURLOPT_USERAGENT, "drive-sweep/" DRIVE_SWEEP_VERSION);
  // libcurl would add "Accept: */*" and, for larger bodies, "Expect: 100-continue".
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  for (const Header& header : request.headers) {
    // A line break would start a header of the caller's making; the value is not quoted
    // in the error since it may be a token.
    if (header.name.empty() || header.name.find_first_of(":\r\n") != std::string::npos ||
        header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return util::Fail("invalid header field \"" + header.name + "\"");
    }
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    headers = curl_slist_append(headers, line.c_str());
  }
  set(easy, CURLOPT_HTTPHEADER, headers);

  if (request.method == "POST") {
    set(easy, CURLOPT_POST, 1L);
    set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    exchange.body = request.body;
    set(easy, CURLOPT_READFUNCTION, &onReadBody);
    set(easy, CURLOPT_READDATA, static_cast<void*>(&exchange));
    set(easy, CURLOPT_SEEKFUNCTION, &onRewindBody);
    set(easy, CURLOPT_SEEKDATA, static_cast<void*>(&exchange));
  } else if (request.method == "GET" && request.body.empty()) {
    set(easy, CURLOPT_HTTPGET, 1L);
  } else {
    return util::Fail("unsupported request method " + request.method);
  }

  set(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  set(easy, CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
  set(easy, CURLOPT_WRITEFUNCTION, &onBody);
  set(easy, CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  set(easy, CURLOPT_NOPROGRESS, 0L);
  set(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
  set(easy, CURLOPT_XFERINFODATA, static_cast<void*>(&exchange));
  return {};
}

util::Result<Response> CurlTransport::RoundTrip(const Request& request) {
  std::lock_guard lock(mutex_);
  if (easy_ == nullptr) return util::Fail("cannot create an HTTP client");
  Exchange exchange;
  exchange.easy = easy_;
  exchange.tlsHandshakeTimeout = options_.tlsHandshakeTimeout;
  curl_slist* headers = nullptr;
  auto configured = configure(request, exchange, headers);
  CURLcode rc = CURLE_OK;
  if (configured) {
    current_ = &exchange;
    rc = curl_easy_perform(easy_);
    current_ = nullptr;
  }
  // The list must outlive the transfer; the options still point at it until the next reset.
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (!configured) return std::unexpected(configured.error());

  if (exchange.handshakeTimedOut) return util::Fail("TLS handshake timeout");
  if (exchange.resendRefused) {
    return util::Fail("connection closed before the reply; the request is not sent again");
  }
  // A refusal is told by its status, which has arrived even when its body then fails to
  // (cut off, badly compressed); only a 200 needs its body whole.
  if (rc != CURLE_OK && !(exchange.headersDone && exchange.response.status != 200)) {
    return util::Fail(errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(rc));
  }
  if (exchange.response.status == 0) {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    exchange.response.status = static_cast<int>(code);
    exchange.response.statusText = StandardStatusText(exchange.response.status);
  }
  return std::move(exchange.response);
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
