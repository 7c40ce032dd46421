// The heartbeats: their URLs and bodies against the in-memory transport, and one start and
// end over libcurl to a plain-HTTP listener, as a monitor on the local network sees them.
#include "http/ping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_drive/net.h"
#include "http/curl_transport.h"
#include "support/memory_transport.h"

namespace http {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kRun[] = "0f1e2d3c-4b5a-4697-8876-a5b4c3d2e1f0";

TEST(PingTest, UrlsKeepTheMonitorsPathAndQueryAndCarryTheRunId) {
  // `start` and `end` are the expected URLs up to "rid="; the run ID is appended where they are
  // compared.
  struct Case {
    const char* url;
    const char* start;
    const char* end;
  } cases[] = {
      {"https://hc.example/ping/abc",
       "https://hc.example/ping/abc/start?rid=", "https://hc.example/ping/abc/143?rid="},
      {"https://hc.example/ping/abc/",
       "https://hc.example/ping/abc/start?rid=", "https://hc.example/ping/abc/143?rid="},
      {"http://10.0.0.2:8000/p/k?create=1#x", "http://10.0.0.2:8000/p/k/start?create=1&rid=",
       "http://10.0.0.2:8000/p/k/143?create=1&rid="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto transport = std::make_shared<MemoryTransport>();
    // One reply for each ping. With both accepted at the first try, exactly two requests are sent,
    // and they can be checked by index.
    transport->ReplyOk("OK");
    transport->ReplyOk("OK");
    Pinger pinger(c.url, kRun, transport);
    ASSERT_TRUE(pinger.Start());
    ASSERT_TRUE(pinger.End(143, "stopped: SIGTERM before the run's end\n"));
    const auto sent = transport->Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].url, std::string(c.start) + kRun);
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].url, std::string(c.end) + kRun);
    EXPECT_EQ(sent[1].body, "stopped: SIGTERM before the run's end\n");
  }
}

TEST(PingTest, AFailedTryIsMadeOnceMoreThenNamesTheHostOnly) {
  // The replies are used up in order: Start takes the failed lookup and then the OK, and End takes
  // the 503 and then the 500. That makes four requests, and End's error carries the text of the
  // 500 because the later try replaces the earlier one.
  auto transport = std::make_shared<MemoryTransport>();
  transport->Fail("Could not resolve host: hc.example");
  transport->ReplyOk("OK");
  transport->Reply(503, "503 Service Unavailable", "");
  transport->Reply(500, "500 Internal Server Error", "");
  Pinger pinger("https://hc.example/ping/secret-key", kRun, transport);
  EXPECT_TRUE(pinger.Start());
  auto ended = pinger.End(0, "Done!\n");
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text, "POST /0 to hc.example: 500 Internal Server Error");
  EXPECT_EQ(transport->Requests().size(), 4u);
}

TEST(PingTest, BodyKeepsItsLast100kBWithoutSplittingACharacter) {
  const std::string tail = "panic: 404 Not Found\n";
  std::string text(150'000, 'x');
  text.replace(text.size() - kLargestPingBody - 1, 3, "\xe2\x82\xac");  // a euro sign on the cut
  text += tail;
  const std::string_view body = PingBody(text);
  EXPECT_LE(body.size(), kLargestPingBody);
  EXPECT_GE(body.size(), kLargestPingBody - 2);
  EXPECT_TRUE(body.ends_with(tail));
  // A byte whose top two bits are 10 continues a UTF-8 character, so the body must not begin with
  // one.
  EXPECT_NE(static_cast<unsigned char>(body.front()) & 0xc0, 0x80);
  EXPECT_EQ(PingBody("short"), "short");
}

TEST(PingTest, RefusesUrlsThatAreNotHttp) {
  EXPECT_TRUE(CheckPingUrl("https://hc.example/ping/abc"));
  EXPECT_TRUE(CheckPingUrl("http://127.0.0.1:9/x"));
  // Two of these have another scheme, one has none, and one is empty.
  for (const char* url : {"ftp://hc.example/x", "hc.example/ping", "", "file:///tmp/x"}) {
    EXPECT_FALSE(CheckPingUrl(url)) << url;
  }
}

// A plain HTTP/1.1 listener that records each request's head and body and answers 200, or
// never answers at all.
class Monitor {
 public:
  // The acceptor is made in the body, after the other members exist, because its handler uses
  // `this`, the mutex and the list. Url() is only useful from then on: it reads port_, which
  // ListenLoopback is given to fill.
  explicit Monitor(bool answers) : answers_(answers) {
    acceptor_ = std::make_unique<fake_drive::Acceptor>(fake_drive::ListenLoopback(0, port_),
                                                       [this](int fd, int) { serve(fd); });
  }
  // Stops the acceptor while the mutex and the list its handler uses are still alive.
  ~Monitor() { acceptor_->Stop(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ping/key"; }
  // Returns a copy made under the lock, so a test can look at it while a handler adds another
  // request.
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int Connections() const { return acceptor_->Accepted(); }

 private:
  // Collects one request, records it, and then answers or stays silent. A connection that ends
  // before the request is complete leaves no record.
  void serve(int fd) {
    std::string got;
    char chunk[65536];
    for (;;) {
      // One recv may bring part of a head or a head with part of its body, so the whole text is
      // searched again after each piece. With the blank line at offset 120 and a length of 30, the
      // request is complete at 120 + 4 + 30 = 154 bytes.
      const auto headEnd = got.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        std::size_t length = 0;
        const auto at = got.find("Content-Length: ");
        // Only a match before the blank line counts, so a body that mentions the header is not
        // misread. The 16 is the length of "Content-Length: ", and a request without the header,
        // such as the GET, has length 0.
        if (at != std::string::npos && at < headEnd) length = std::stoul(got.substr(at + 16));
        if (got.size() >= headEnd + 4 + length) break;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the reply goes out, so a request is already in the list when the client
      // has its answer and the test looks.
      std::lock_guard lock(mutex_);
      requests_.push_back(got);
    }
    if (!answers_) {
      // Reads on until the client closes or the read fails, so that the client's own time limit
      // ends the try.
      while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
      }
      return;
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  bool answers_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<fake_drive::Acceptor> acceptor_;
};

std::shared_ptr<Transport> pingTransport(std::chrono::milliseconds limit) {
  TransportOptions options;
  options.allowPlainHttp = true;
  options.requestLimit = limit;
  return NewCurlTransport(options);
}

TEST(PingOverLibcurlTest, StartAndEndReachAPlainHttpMonitor) {
  Monitor monitor(true);
  Pinger pinger(monitor.Url(), kRun, pingTransport(kPingTryLimit));
  ASSERT_TRUE(pinger.Start());
  ASSERT_TRUE(pinger.End(1, "warning: folder \"f1\" left alone: 404 Not Found\n"));
  const auto requests = monitor.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0], ::testing::StartsWith(std::string("GET /ping/key/start?rid=") + kRun +
                                                 " HTTP/1.1\r\n"));
  EXPECT_THAT(requests[1],
              ::testing::StartsWith(std::string("POST /ping/key/1?rid=") + kRun + " HTTP/1.1\r\n"));
  // The blank line in the pattern ties the text to the start of the body.
  EXPECT_THAT(requests[1], HasSubstr("\r\n\r\nwarning: folder \"f1\" left alone: 404 Not Found\n"));
  for (const auto& request : requests) EXPECT_THAT(request, Not(HasSubstr("Authorization")));
}

TEST(PingOverLibcurlTest, AMonitorThatNeverAnswersCostsTwoTriesAndAnError) {
  Monitor monitor(false);
  Pinger pinger(monitor.Url(), kRun, pingTransport(std::chrono::milliseconds(300)));
  auto started = pinger.Start();
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().text, ::testing::StartsWith("GET /start to 127.0.0.1: "));
  // Both tries reached the monitor and were recorded in full, so the error comes from the missing
  // answer and not from a failed connection.
  EXPECT_EQ(monitor.Requests().size(), 2u);
}

}  // namespace
}  // namespace http
