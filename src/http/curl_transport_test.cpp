// The libcurl transport's outside-facing settings against real peers: trust from the
// environment, an untrusted certificate, proxies, HTTP/2 through nghttpx, the time
// limits, the bound on a reply body, and which failures are passing.
#include "http/curl_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fake_drive/connect_proxy.h"
#include "fake_drive/fake_drive.h"
#include "fake_drive/h2_front.h"
#include "fake_drive/net.h"
#include "support/fake_service_fixture.h"
#include "support/temp_dir.h"

namespace http {
namespace {

using base::Error;
using fake_drive::Reply;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using CurlTransportTest = FakeServiceTest;

// A case passes or fails on whether Post() returns a response at all. A reply with an error status
// still counts as trusted, because the TLS handshake had to succeed for it to arrive.
TEST_F(CurlTransportTest, TrustComesFromSslCertFileAndDir) {
  support::TempDir otherDir;
  // This is a well-formed CA that did not sign the server's certificate, so its row fails for lack
  // of trust and not because the file cannot be read.
  const auto otherCa = fake_drive::MakeTlsMaterial(otherDir.Path());
  struct Case {
    const char* name;
    std::optional<std::string> certFile;
    std::optional<std::string> certDir;
    bool trusted;
  };
  // The empty directory stands in for the system's directories, leaving the file as the only
  // source of trust. The second row drops that replacement to show that the file works beside
  // them. The request count after the loop equals the number of trusted rows, so a new trusted row
  // must raise it.
  const Case cases[] = {
      {"test CA file", server_.Tls().caFile, emptyDir_.Path(), true},
      {"test CA file, system directories", server_.Tls().caFile, std::nullopt, true},
      {"another CA", otherCa.caFile, emptyDir_.Path(), false},
      {"system store only", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Both variables are set or cleared in each case, so a value inherited from the shell that
    // runs the tests cannot decide the result. They must be in place before the transport is made
    // below.
    const support::ScopedEnv certFile("SSL_CERT_FILE", c.certFile);
    const support::ScopedEnv certDir("SSL_CERT_DIR", c.certDir);
    auto transport = NewCurlTransport();
    auto response = Post(*transport, server_.BaseUrl() + "/trust", {}, "{}");
    EXPECT_EQ(response.has_value(), c.trusted) << c.name;
    // EXPECT_EQ lets the test go on after a mismatch, so a wrongly accepted certificate gets here
    // with a value in the response. Calling error() on that would be undefined, hence the second
    // condition.
    if (!c.trusted && !response) {
      EXPECT_THAT(response.error().text,
                  StartsWith("Post \"" + server_.BaseUrl() + "/trust\": SSL certificate problem"))
          << c.name;
    }
  }
  // A refused certificate means nothing was sent.
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST(TransportOptionsFromEnvironment, UpperCaseFirstAndEmptyCountsAsUnset) {
  const support::ScopedEnv upperProxy("HTTPS_PROXY", "");
  const support::ScopedEnv lowerProxy("https_proxy", "http://lower:1");
  // For plain HTTP the lower-case name is the one most clients read, so it comes first.
  const support::ScopedEnv plainUpper("HTTP_PROXY", "http://plain-upper:2");
  const support::ScopedEnv plainLower("http_proxy", "http://plain-lower:3");
  // Both spellings have a value here, so the result shows the order between them: the upper-case
  // name wins, as for the https proxy and unlike the plain HTTP one.
  const support::ScopedEnv upperNoProxy("NO_PROXY", "upper.example");
  const support::ScopedEnv lowerNoProxy("no_proxy", "lower.example");
  const support::ScopedEnv certFile("SSL_CERT_FILE", "/trust/file.pem");
  const support::ScopedEnv certDir("SSL_CERT_DIR", std::nullopt);
  // The environment is read during this call, so the variables above have to be set before it and
  // stay set until it returns.
  const TransportOptions options = TransportOptionsFromEnvironment();
  EXPECT_EQ(options.proxy.httpsProxy, "http://lower:1");
  EXPECT_EQ(options.proxy.httpProxy, "http://plain-lower:3");
  EXPECT_EQ(options.proxy.noProxy, "upper.example");
  EXPECT_EQ(options.caFile, "/trust/file.pem");
  // An unset variable gives an empty string, which TransportOptions takes to mean the system's
  // store.
  EXPECT_EQ(options.caDir, "");
}

TEST_F(CurlTransportTest, ProxyTunnelsAllButLoopbackAndExclusions) {
  fake_drive::ConnectProxy proxy(server_.Port());
  const std::string port = std::to_string(server_.Port());
  struct Case {
    const char* name;
    std::string host;
    std::string noProxy;
    bool proxied;
  };
  // sub.localhost appears twice, differing only in the exclusion list: without one it is
  // tunnelled, so the loopback exemption covers the exact name localhost and not names below it.
  // In the last row drive.test would cover api.drive.test, but the exclusion names port 1, which
  // is not the server's, so the tunnel is still used.
  const Case cases[] = {
      {"made-up name", "api.drive.test", "", true},
      {"another name", "sub.localhost", "", true},
      {"loopback address", "127.0.0.1", "", false},
      {"localhost", "localhost", "", false},
      {"excluded domain", "sub.localhost", "localhost", false},
      {"exclusion for another port", "api.drive.test", "drive.test:1", true},
  };
  // The proxy lives through all the rows and its list of targets keeps growing, so the rows depend
  // on their order: the expected counts are 1, 2, 2, 2, 2, 3.
  std::size_t tunnels = 0;
  for (const Case& c : cases) {
    TransportOptions options = Trusting(server_.Tls().caFile);
    // The fields are filled by position and all are strings, so reordering ProxyConfig would still
    // compile while mixing up the proxy and the exclusions.
    options.proxy = ProxyConfig{proxy.Url(), c.noProxy, ""};
    auto transport = NewCurlTransport(options);
    auto response = Post(*transport, server_.UrlFor(c.host, "/proxy"), {}, "{}");
    ASSERT_TRUE(response) << c.name << ": " << response.error().text;
    // Nothing is queued for /proxy, so the 404 comes from the fake service itself and shows that
    // the request got through, by tunnel or directly.
    EXPECT_EQ(response->statusText, "404 Not Found") << c.name;
    const auto targets = proxy.Targets();
    if (c.proxied) {
      // The count is raised inside the assertion, which evaluates it once. It has to be an ASSERT,
      // because back() on the next line needs a non-empty list.
      ASSERT_EQ(targets.size(), ++tunnels) << c.name;
      EXPECT_EQ(targets.back(), c.host + ":" + port) << c.name;
    } else {
      EXPECT_EQ(targets.size(), tunnels) << c.name;
    }
  }
}

TEST_F(CurlTransportTest, ProxyVariablesOfLibcurlAreNotUsed) {
  // libcurl alone would send loopback traffic to this proxy, which does not exist.
  const support::ScopedEnv lowerProxy("https_proxy", "http://127.0.0.1:1");
  const support::ScopedEnv upperProxy("HTTPS_PROXY", "http://127.0.0.1:1");
  // An inherited exclusion for loopback would make libcurl skip the proxy by itself, and the test
  // would pass without proving anything.
  const support::ScopedEnv lowerNoProxy("no_proxy", std::nullopt);
  const support::ScopedEnv upperNoProxy("NO_PROXY", std::nullopt);
  // These options name no proxy. The transport has to tell libcurl so explicitly, since libcurl
  // looks in the environment when its proxy option is left unset.
  auto transport = NewCurlTransport(Trusting(server_.Tls().caFile));
  auto response = Post(*transport, server_.BaseUrl() + "/direct", {}, "{}");
  ASSERT_TRUE(response) << response.error().text;
}

TEST(CurlTransportHttp2, StatusTextComesFromTheTableOverHttp2) {
  if (!fake_drive::Http2Front::Installed()) GTEST_SKIP() << "nghttpx is not installed";
  support::TempDir dir;
  const auto tls = fake_drive::MakeTlsMaterial(dir.Path());
  fake_drive::ServerOptions plain;
  // TLS and HTTP/2 end at nghttpx, which talks to this backend in plain HTTP.
  plain.tls = false;
  fake_drive::FakeDrive backend(plain);
  fake_drive::Http2Front front(tls, backend.Port());
  TransportOptions options;
  options.caFile = tls.caFile;
  // An empty caDir would bring in the system's store, so a directory is named to keep trust to the
  // test's own CA.
  options.caDir = dir.Path();
  auto transport = NewCurlTransport(options);

  struct Case {
    int status;
    std::string statusText;
  };
  // 599 has no text in the table, so the result is the number and the separating space with
  // nothing after it. The trailing space is part of the expected value.
  const Case cases[] = {{200, "200 OK"}, {404, "404 Not Found"}, {599, "599 "}};
  for (const Case& c : cases) {
    Reply reply = Reply::Json("{}", c.status);
    // HTTP/2 has no reason phrase, so this text is lost at nghttpx. It differs from the table's
    // texts so that the expected ones cannot have come from the backend.
    reply.reason = "Custom Reason";
    backend.Enqueue("/h2", reply);
    auto response = Post(*transport, front.UrlFor("localhost", "/h2"), {}, "{}");
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->statusText, c.statusText);
    // HTTP/2 carries header names in lower case only.
    EXPECT_EQ(response->headers.front().name, "content-type");
  }
  // nghttpx says which protocol its client spoke.
  EXPECT_THAT(backend.Requests().front().Header("Via").value_or(""), HasSubstr("2 nghttpx"));
}

TEST(CurlTransportTimeouts, TlsHandshakeHasItsOwnLimit) {
  // A listening socket that never accepts: the kernel completes TCP, nobody answers TLS.
  int port = 0;
  // Port 0 lets the kernel choose a free port, which is written back to port for the URL below.
  const int silent = fake_drive::ListenLoopback(0, port);
  TransportOptions options;
  // The other limits stay at their defaults, 30 s for connecting and no idle limit, so this is the
  // one that can end the call early.
  options.tlsHandshakeTimeout = std::chrono::milliseconds(300);
  auto transport = NewCurlTransport(options);
  const auto start = std::chrono::steady_clock::now();
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/slow";
  auto response = Post(*transport, url, {}, "{}");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Closed before the assertions, because a failing ASSERT returns from the test at once and would
  // leave the socket open.
  close(silent);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, "Post \"" + url + "\": TLS handshake timeout");
  EXPECT_EQ(response.error().passing, Error::Passing::kYes);
  // The limit of 300 ms is checked about once a second, so the call ends after roughly a second.
  // Three seconds leaves room for a slow machine and is still well under the default handshake
  // limit of 10 s.
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

// A TLS peer that answers every request with a head announcing a long body, then sends
// the body one byte every `gap`: never quiet for long, never done.
class TricklingPeer {
 public:
  // The certificate and key are loaded before the acceptor is created, since a connection may be
  // served as soon as it exists and serve() uses the context.
  TricklingPeer(const fake_drive::TlsMaterial& tls, milliseconds gap)
      : context_(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free), gap_(gap) {
    SSL_CTX_use_certificate_chain_file(context_.get(), tls.certFile.c_str());
    SSL_CTX_use_PrivateKey_file(context_.get(), tls.keyFile.c_str(), SSL_FILETYPE_PEM);
    acceptor_ = std::make_unique<fake_drive::Acceptor>(fake_drive::ListenLoopback(0, port_),
                                                       [this](int fd, int) { serve(fd); });
  }
  ~TricklingPeer() {
    // Set before Stop(), so that a connection still sending leaves its loop after at most one more
    // gap instead of working through the announced body.
    stopping_ = true;
    acceptor_->Stop();
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/trickle"; }

 private:
  // Handles one connection, and returning ends it. SSL_set_fd() does not hand over the descriptor,
  // so freeing the SSL object leaves fd open for the caller to deal with.
  void serve(int fd) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_.get()), &SSL_free);
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) return;
    std::string head;
    char chunk[4096];
    // The whole text so far is searched each time, since the blank line that ends the head may be
    // split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(ssl.get(), chunk, sizeof chunk);
      if (got <= 0) return;
      head.append(chunk, static_cast<std::size_t>(got));
    }
    // At one byte every 50 ms, 100,000 bytes would take 5,000 s, so the client is still waiting
    // for the body when its limit comes.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    if (SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size())) <= 0) return;
    while (!stopping_ && SSL_write(ssl.get(), " ", 1) == 1) std::this_thread::sleep_for(gap_);
  }

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
  milliseconds gap_;
  int port_ = 0;
  // Written by the thread that destroys the peer and read by the one serving a connection, hence
  // atomic.
  std::atomic<bool> stopping_ = false;
  // Declared last so that it is destroyed first, while the context and the flag that serve() uses
  // still exist.
  std::unique_ptr<fake_drive::Acceptor> acceptor_;
};

// libcurl looks in on a quiet transfer about once a second, so the limits are a second
// apart from what they would cut.
TEST_F(CurlTransportTest, IdleLimitCutsAQuietReplyOnly) {
  struct Case {
    const char* name;
    milliseconds idle;
    milliseconds delay;
    bool accepted;
  };
  // In the first row the limit of 1 s is noticed by about 2 s, before the reply due at 3 s and
  // long before the overall limit of 10 s. The last row shows that zero means no limit and not one
  // that expires at once.
  const Case cases[] = {
      {"reply delayed past the limit", seconds(1), seconds(3), false},
      {"reply delayed less than the limit", seconds(1), milliseconds(400), true},
      {"no limit", milliseconds(0), milliseconds(1500), true},
  };
  const std::string url = server_.BaseUrl() + "/quiet";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportOptions options = Trusting(server_.Tls().caFile);
    options.idleTimeout = c.idle;
    auto transport = NewCurlTransport(options);
    Reply reply = Reply::Json("{}");
    reply.delay = c.delay;
    server_.Enqueue("/quiet", reply);
    auto response = Post(*transport, url, {}, "{}");
    if (c.accepted) {
      ASSERT_TRUE(response) << response.error().text;
      EXPECT_EQ(response->body, "{}");
      continue;
    }
    ASSERT_FALSE(response);
    // The message gives the configured limit, not the time that actually passed.
    EXPECT_EQ(response.error().text, "Post \"" + url + "\": nothing received for 1s");
    // The request was out: the service may have acted on it.
    EXPECT_EQ(response.error().passing, Error::Passing::kUnknownOutcome);
  }
}

TEST_F(CurlTransportTest, ATricklingReplyIsCutAtTenTimesTheIdleLimit) {
  // A byte every 50 ms keeps the 300 ms quiet limit from being reached, so only the overall limit
  // can end this call. The peer is declared before the transport and so outlives it.
  TricklingPeer peer(server_.Tls(), milliseconds(50));
  TransportOptions options = Trusting(server_.Tls().caFile);
  // Ten times 300 ms gives the 3 s in the expected message.
  options.idleTimeout = milliseconds(300);
  auto transport = NewCurlTransport(options);
  auto response = Post(*transport, peer.Url(), {}, "{}");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, "Post \"" + peer.Url() + "\": not finished within 3s");
  EXPECT_EQ(response.error().passing, Error::Passing::kUnknownOutcome);
}

TEST_F(CurlTransportTest, IdleLimitBoundsConnecting) {
  // The kernel completes TCP, nobody answers TLS; the handshake's own limit is longer.
  int port = 0;
  const int silent = fake_drive::ListenLoopback(0, port);
  TransportOptions options = Trusting(server_.Tls().caFile);
  // The same limit as for a quiet reply, but a different verdict: here it expires before the
  // request could be sent, so the outcome is known.
  options.idleTimeout = milliseconds(500);
  auto transport = NewCurlTransport(options);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/silent";
  auto response = Post(*transport, url, {}, "{}");
  close(silent);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, "Post \"" + url + "\": nothing received for 500ms");
  // Nothing was sent.
  EXPECT_EQ(response.error().passing, Error::Passing::kYes);
}

TEST_F(CurlTransportTest, WhichFailuresArePassing) {
  support::TempDir otherDir;
  const auto otherCa = fake_drive::MakeTlsMaterial(otherDir.Path());
  int closedPort = 0;
  // Opening and closing a listener yields a port number that was free a moment ago, so connecting
  // to it is refused.
  close(fake_drive::ListenLoopback(0, closedPort));
  struct Case {
    const char* name;
    std::string caFile;
    std::string url;
    std::optional<Reply> reply;
    Error::Passing passing;
  };
  Reply dropped = Reply::Json("{}");
  dropped.drop = true;
  // A status code has three digits, so 1000 makes a status line that libcurl rejects.
  Reply malformed = Reply::Json("{}", 1000);
  const std::string url = server_.BaseUrl() + "/fail";
  // Having sent nothing is not enough to be passing: an untrusted certificate also stops the call
  // before the request, but trying again would meet the same certificate.
  const Case cases[] = {
      {"connection refused", server_.Tls().caFile,
       "https://127.0.0.1:" + std::to_string(closedPort) + "/fail", std::nullopt,
       Error::Passing::kYes},
      {"untrusted certificate", otherCa.caFile, url, std::nullopt, Error::Passing::kNo},
      {"connection closed after the request", server_.Tls().caFile, url, dropped,
       Error::Passing::kUnknownOutcome},
      {"malformed status line", server_.Tls().caFile, url, malformed, Error::Passing::kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = NewCurlTransport(Trusting(c.caFile));
    // Queued only for rows that reach the service. The rows share the path, so a reply left over
    // from a failed handshake would answer a later one.
    if (c.reply) server_.Enqueue("/fail", *c.reply);
    auto response = Post(*transport, c.url, {}, "{}");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().passing, c.passing) << response.error().text;
  }
}

// The limit is far above a handshake's few milliseconds, since an emulated arm64 client
// takes hundreds for it, and the reply comes well after the limit.
TEST_F(CurlTransportTest, SlowReplyIsNotCutByTheHandshakeLimit) {
  TransportOptions options = Trusting(server_.Tls().caFile);
  options.tlsHandshakeTimeout = std::chrono::seconds(2);
  auto transport = NewCurlTransport(options);
  Reply slow = Reply::Json("{}");
  // The reply comes 2.5 s after the handshake limit, which gives libcurl's check, made about once
  // a second, time to cut the transfer if the limit still applied after the handshake.
  slow.delay = std::chrono::milliseconds(4500);
  server_.Enqueue("/slow", slow);
  auto response = Post(*transport, server_.BaseUrl() + "/slow", {}, "{}");
  ASSERT_TRUE(response) << response.error().text;
}

TEST_F(CurlTransportTest, OptionLibcurlRefusesFailsTheCallByName) {
  // Dropped, the refusal would leave the system's trust store in place of the one asked for.
  TransportOptions options = Trusting(server_.Tls().caFile);
  // Longer than libcurl takes for any text option (8,000,000 bytes).
  options.caFile = std::string(8'000'001, 'x');
  // Creating the transport reports nothing; the refused option shows up as the error of the call
  // made with it.
  auto transport = NewCurlTransport(options);
  const std::string url = server_.BaseUrl() + "/refused";
  auto response = Post(*transport, url, {}, "{}");
  ASSERT_FALSE(response);
  // Only the start is compared, since the rest of the message is libcurl's own wording.
  EXPECT_THAT(response.error().text,
              StartsWith("Post \"" + url + "\": libcurl refused CURLOPT_CAINFO: "));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(CurlTransportTest, ReplyBodyIsBoundedAfterDecompression) {
  struct Case {
    const char* name;
    int status;
    bool gzip;
    std::size_t size;  // once decompressed
    bool accepted;
  };
  // The pairs at the limit and one byte over fix the exact bound. The bombs unpack to 1 GiB, 16
  // times the 64 MiB allowed, from a far smaller transfer, so counting the bytes received would
  // not stop them.
  const Case cases[] = {
      {"plain, at the limit", 200, false, kMaxReplyBody, true},
      {"plain, one byte over", 200, false, kMaxReplyBody + 1, false},
      {"gzip, at the limit", 200, true, kMaxReplyBody, true},
      {"gzip, one byte over", 200, true, kMaxReplyBody + 1, false},
      {"gzip bomb", 200, true, std::size_t{1} << 30, false},
      // A refusal is still told by its status; the broken-off body is not kept.
      {"gzip bomb in a refusal", 429, true, std::size_t{1} << 30, true},
  };
  // One transport for all: a transfer cut at the limit leaves it fit for the next call.
  auto transport = NewCurlTransport(Trusting(server_.Tls().caFile));
  const std::string url = server_.BaseUrl() + "/big";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = Reply::Json("", c.status);
    if (c.gzip) {
      // The two bytes of {} and c.size - 2 of padding make exactly c.size after decompression, as
      // in the plain branch below.
      reply.body = fake_drive::GzipPadded("{}", 0, c.size - 2);
      reply.headers.push_back({"Content-Encoding", "gzip"});
    } else {
      reply.body = "{}" + std::string(c.size - 2, ' ');
    }
    server_.Enqueue("/big", std::move(reply));
    auto response = Post(*transport, url, {}, "{}");
    if (!c.accepted) {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error().text, "Post \"" + url + "\": reply body larger than 64 MiB");
      EXPECT_EQ(response.error().passing, Error::Passing::kNo);
      continue;
    }
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, c.status);
    // Only a successful reply must carry its body in full. For the 429 the cut-off body is dropped
    // entirely, so a caller does not get a truncated one, while the status survives.
    if (c.status == 200) {
      EXPECT_EQ(response->body.size(), c.size);
      EXPECT_TRUE(response->body.starts_with("{}"));
    } else {
      EXPECT_EQ(response->statusText, "429 Too Many Requests");
      EXPECT_EQ(response->body, "");
    }
  }
}

}  // namespace
}  // namespace http
