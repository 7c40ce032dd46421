// The request channel against the HTTPS fake service over real TLS: status texts, the
// request as it arrives, gzip, redirects and the `Post "URL": cause` errors.
#include "http/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fake_drive/fake_drive.h"
#include "fake_drive/net.h"
#include "http/curl_transport.h"
#include "support/fake_service_fixture.h"
#include "version.h"

namespace http {
namespace {

using base::Error;
using fake_drive::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class PostTest : public FakeServiceTest {
 protected:
  base::Result<Response> post(const std::string& url, std::vector<Header> headers = {},
                              std::string body = R"({"a":1})") {
    return Post(*transport_, url, std::move(headers), std::move(body));
  }

  std::shared_ptr<Transport> transport_ = NewCurlTransport(Trusting(server_.Tls().caFile));
};

TEST_F(PostTest, StatusTextIsTheStatusLineAsSent) {
  struct Case {
    int status;
    std::string reason;
    std::string statusText;
  };
  const Case cases[] = {
      {200, "OK", "200 OK"},
      {204, "No Content", "204 No Content"},
      {401, "Unauthorized", "401 Unauthorized"},
      {429, "Slow Down Please", "429 Slow Down Please"},
      {599, "Whatever  You Like", "599 Whatever  You Like"},
  };
  for (const Case& c : cases) {
    Reply reply;
    reply.status = c.status;
    reply.reason = c.reason;
    reply.body = c.status == 204 ? "" : "{}";
    server_.Enqueue("/status", reply);
    auto response = post(server_.BaseUrl() + "/status");
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, c.status) << c.statusText;
    EXPECT_EQ(response->statusText, c.statusText);
  }
}

TEST_F(PostTest, OnlyTheFinalReplyOfSeveralHeaderBlocksCounts) {
  Reply reply = Reply::Json(R"({"ok":true})");
  reply.interimContinue = true;
  server_.Enqueue("/interim", reply);
  auto response = post(server_.BaseUrl() + "/interim");
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->statusText, "200 OK");
  EXPECT_EQ(response->HeaderValue("content-type"), "application/json");
  EXPECT_EQ(response->HeaderValue("X-Interim"), std::nullopt);
  EXPECT_EQ(response->body, R"({"ok":true})");
}

TEST_F(PostTest, RequestArrivesWithOurHeadersOnly) {
  // Past libcurl's threshold for "Expect: 100-continue".
  const std::string body = "\"" + std::string(1'100'000, 'x') + "\"";
  auto response = post(server_.BaseUrl() + "/upload?x=1",
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}}, body);
  ASSERT_TRUE(response) << response.error().text;
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/upload?x=1");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("Authorization"), "Bearer t");
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(request.Header("Accept-Encoding"), "gzip");
  EXPECT_EQ(request.Header("User-Agent"), "drive-sweep/" DRIVE_SWEEP_VERSION);
  EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(server_.Port()));
  EXPECT_EQ(request.Header("Expect"), std::nullopt);
  EXPECT_EQ(request.Header("Accept"), std::nullopt);
  EXPECT_EQ(request.Header("Cookie"), std::nullopt);
}

TEST_F(PostTest, GzipReplyIsDecompressed) {
  const std::string json = R"({"items":[)" + std::string(5000, ' ') + "]}";
  Reply reply = Reply::Json(json);
  reply.gzip = true;
  server_.Enqueue("/zipped", reply);
  auto response = post(server_.BaseUrl() + "/zipped");
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, json);
}

TEST_F(PostTest, ARefusalIsToldByItsStatusEvenWhenItsBodyCannotBeRead) {
  for (int status : {429, 200}) {
    Reply reply = Reply::Json("this is not gzip data", status);
    reply.headers.push_back({"Content-Encoding", "gzip"});
    server_.Enqueue("/broken", reply);
    auto response = post(server_.BaseUrl() + "/broken");
    SCOPED_TRACE(status);
    if (status == 200) {
      // A success needs its body; a broken one is a failure of the call.
      ASSERT_FALSE(response);
      EXPECT_THAT(response.error().text, StartsWith("Post \"" + server_.BaseUrl() + "/broken\": "));
    } else {
      ASSERT_TRUE(response) << response.error().text;
      EXPECT_EQ(response->statusText, "429 Too Many Requests");
    }
  }
}

TEST_F(PostTest, PasswordsInAddressesStayOutOfMessages) {
  int closedPort = 0;
  close(fake_drive::ListenLoopback(0, closedPort));
  auto response = post("https://user:secret@127.0.0.1:" + std::to_string(closedPort) + "/x");
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().text, ::testing::Not(HasSubstr("secret")));
  EXPECT_THAT(response.error().text, StartsWith("Post \"https://user:***@127.0.0.1:"));
}

TEST_F(PostTest, ConnectionIsReused) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(post(server_.BaseUrl() + "/again"));
  EXPECT_EQ(server_.Connections(), 1);
}

TEST_F(PostTest, RedirectsKeepOrDropMethodAndBody) {
  struct Case {
    int status;
    std::string method;
    bool keepsBody;
  };
  const Case cases[] = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false},
      {307, "POST", true}, {308, "POST", true},
  };
  for (const Case& c : cases) {
    const std::string from = "/from" + std::to_string(c.status);
    server_.Enqueue(from, Reply::Redirect(c.status, "/to"));
    server_.Enqueue("/to", Reply::Json("{}"));
    const std::string body = R"({"refresh_token":"r"})";
    auto response = post(server_.BaseUrl() + from,
                         {{"Content-Type", "application/json"}, {"X-Extra", "kept"}}, body);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->statusText, "200 OK");
    const auto requests = server_.Requests();
    const auto& followed = requests.back();
    SCOPED_TRACE(c.status);
    EXPECT_EQ(followed.path, "/to");
    EXPECT_EQ(followed.method, c.method);
    EXPECT_EQ(followed.body, c.keepsBody ? body : "");
    EXPECT_EQ(followed.Header("Content-Type"), "application/json");  // the caller's headers stay
    EXPECT_EQ(followed.Header("X-Extra"), "kept");
    EXPECT_EQ(followed.Header("Referer"), server_.BaseUrl() + from);
  }
}

TEST_F(PostTest, RelativeLocationIsResolvedAgainstTheCurrentAddress) {
  server_.Enqueue("/a/b/start", Reply::Redirect(307, "../next?page=2"));
  server_.Enqueue("/a/next", Reply::Json("{}"));
  ASSERT_TRUE(post(server_.BaseUrl() + "/a/b/start"));
  EXPECT_EQ(server_.Requests().back().target, "/a/next?page=2");
}

TEST_F(PostTest, RedirectWithoutLocationIsTheReply) {
  Reply reply;
  reply.status = 302;
  server_.Enqueue("/nowhere", reply);
  auto response = post(server_.BaseUrl() + "/nowhere");
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->statusText, "302 Found");
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(PostTest, StopsAfterTenRequests) {
  server_.SetHandler([](const fake_drive::RecordedRequest& request) {
    const int hop = std::stoi(request.path.substr(request.path.rfind('/') + 1));
    return Reply::Redirect(307, "/loop/" + std::to_string(hop + 1));
  });
  auto response = post(server_.BaseUrl() + "/loop/1");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text,
            "Post \"" + server_.BaseUrl() + "/loop/11\": stopped after 10 redirects");
  EXPECT_EQ(server_.Requests().size(), 10u);
}

TEST_F(PostTest, AuthorizationFollowsOnlyToTheSameHostOrASubDomain) {
  struct Case {
    const char* name;
    std::vector<std::string> hosts;  // the first request, then each redirect's target
    bool authorizationAtEnd;
  };
  const Case cases[] = {
      {"same host", {"localhost", "localhost"}, true},
      {"sub-domain", {"localhost", "sub.localhost"}, true},
      {"parent domain", {"sub.localhost", "localhost"}, false},
      {"other host", {"localhost", "127.0.0.1"}, false},
      {"dropped stays dropped", {"localhost", "127.0.0.1", "localhost"}, false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.hosts.size(); ++i) {
      paths.push_back("/auth" + std::to_string(++serial));
    }
    for (std::size_t i = 0; i + 1 < c.hosts.size(); ++i) {
      server_.Enqueue(paths[i], Reply::Redirect(302, server_.UrlFor(c.hosts[i + 1], paths[i + 1])));
    }
    server_.Enqueue(paths.back(), Reply::Json("{}"));
    auto response =
        post(server_.UrlFor(c.hosts[0], paths[0]), {{"Authorization", "Bearer secret"}});
    ASSERT_TRUE(response) << c.name << ": " << response.error().text;
    const auto last = server_.Requests().back();
    EXPECT_EQ(last.path, paths.back()) << c.name;
    EXPECT_EQ(last.Header("Authorization").has_value(), c.authorizationAtEnd) << c.name;
    EXPECT_EQ(last.Header("Referer"),
              server_.UrlFor(c.hosts[c.hosts.size() - 2], paths[paths.size() - 2]))
        << c.name;
  }
}

TEST_F(PostTest, RedirectToPlainHttpIsRefused) {
  const std::string target = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/clear";
  server_.Enqueue("/tls", Reply::Redirect(307, target));
  auto response = post(server_.BaseUrl() + "/tls", {{"Authorization", "Bearer secret"}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text,
            "Post \"" + target + "\": redirect to non-HTTPS address refused");
  EXPECT_EQ(response.error().passing, Error::Passing::kNo);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(PostTest, TransportFailuresNameTheAddress) {
  int closedPort = 0;
  close(fake_drive::ListenLoopback(0, closedPort));
  const std::string refused = "https://127.0.0.1:" + std::to_string(closedPort) + "/x";
  auto response = post(refused);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().text, StartsWith("Post \"" + refused + "\": "));
  EXPECT_THAT(response.error().text, HasSubstr("onnect"));
  EXPECT_EQ(response.error().passing, Error::Passing::kYes);

  Reply drop;
  drop.drop = true;
  server_.Enqueue("/dropped", drop);
  response = post(server_.BaseUrl() + "/dropped");
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().text, StartsWith("Post \"" + server_.BaseUrl() + "/dropped\": "));
  EXPECT_EQ(response.error().passing, Error::Passing::kUnknownOutcome);

  response = post(server_.BaseUrl() + "/inject", {{"Authorization", "Bearer a\r\nX-Evil: 1"}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text,
            "Post \"" + server_.BaseUrl() + "/inject\": invalid header field \"Authorization\"");
  EXPECT_EQ(response.error().passing, Error::Passing::kNo);

  // A failure after a redirect names the address that failed.
  server_.Enqueue("/bounce", Reply::Redirect(307, refused));
  response = post(server_.BaseUrl() + "/bounce");
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().text, StartsWith("Post \"" + refused + "\": "));
  // ... and keeps the transport's word on whether it passes.
  EXPECT_EQ(response.error().passing, Error::Passing::kYes);
}

TEST_F(PostTest, RequestWhoseReplyIsLostIsNotSentAgain) {
  // libcurl on its own would repeat the POST on a new connection, and the service would
  // act on it twice.
  ASSERT_TRUE(post(server_.BaseUrl() + "/warm"));
  Reply drop;
  drop.drop = true;
  server_.Enqueue("/once", drop);
  auto response = post(server_.BaseUrl() + "/once");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text,
            "Post \"" + server_.BaseUrl() +
                "/once\": connection closed before the reply; the request is not sent again");
  EXPECT_EQ(response.error().passing, Error::Passing::kUnknownOutcome);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST(IsPassingStatusTest, OnlyTheStatusesThatSayTryAgain) {
  struct Case {
    int status;
    bool passing;
  } const cases[] = {
      {200, false}, {204, false}, {301, false}, {400, false}, {401, false}, {403, false},
      {404, false}, {407, false}, {408, true},  {409, false}, {428, false}, {429, true},
      {430, false}, {499, false}, {500, true},  {501, false}, {502, true},  {503, true},
      {504, true},  {505, false}, {507, false}, {599, false}, {0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPassingStatus(c.status), c.passing) << c.status;
}

}  // namespace
}  // namespace http
