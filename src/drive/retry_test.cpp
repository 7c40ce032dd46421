// The client's retries, on the in-memory wire with a fake clock and a fixed jitter draw:
// which failures are tried again, how long each wait is, what the line before it says,
// that pacing still holds between tries, and how a call ends when the retries are spent.
#include "drive/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/duration.h"
#include "drive/client.h"
#include "support/fake_clock.h"
#include "support/memory_transport.h"

namespace drive {
namespace {

using namespace std::chrono_literals;
using Passing = base::Error::Passing;

// A client that retries `retries` times, draws 0.5 for every jitter, and keeps its retry
// lines and the moment each request went out (from the first one).
struct Retrying {
  std::shared_ptr<http::MemoryTransport> wire = std::make_shared<http::MemoryTransport>();
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::vector<base::Clock::Duration> starts;
  std::vector<std::string> notes;  // "request error wait attempt/of"
  base::Clock::TimePoint origin = clock->Now();
  DriveClient client;

  explicit Retrying(int64_t retries)
      : client(*wire, *clock,
               ClientOptions{
                   .addresses = {"https://api.test", "https://user.test"},
                   .storeToken = {},
                   .warn = [this](std::string_view text) { warnings.emplace_back(text); },
                   .retries = retries,
                   .retrying = [this](std::string_view line,
                                      std::chrono::nanoseconds) { lines.emplace_back(line); },
                   .random = [] { return 0.5; },
                   .retried =
                       [this](const ClientOptions::Retry& retry) {
                         notes.push_back(std::string(RequestName(retry.request)) + " " +
                                         std::string(retry.error) + " " +
                                         base::FormatDurationToTenth(retry.wait) + " " +
                                         std::to_string(retry.attempt) + "/" +
                                         std::to_string(retry.of));
                       },
                   .stopping = {}}) {}

  // Scripts one reply, noting when its request arrived.
  void reply(int status, std::string text, std::string body = "{}",
             std::vector<http::Header> headers = {}) {
    wire->Handle(
        [this, r = http::Response{status, std::move(text), std::move(headers), std::move(body)}](
            const http::Request&) -> base::Result<http::Response> {
          starts.push_back(clock->Now() - origin);
          return r;
        });
  }
  void ok(std::string body = "{}") { reply(200, "200 OK", std::move(body)); }
  void fail(std::string cause, Passing passing) {
    wire->Handle([this, cause, passing](const http::Request&) -> base::Result<http::Response> {
      starts.push_back(clock->Now() - origin);
      return std::unexpected(base::Error{cause, passing});
    });
  }
};

TEST(Retry, OnlyPassingFailuresAreTriedAgain) {
  struct Case {
    const char* name;
    int status;  // 0: the transport fails with `passing`
    const char* text;
    Passing passing;
    bool retried;
  } const cases[] = {
      {"408", 408, "408 Request Timeout", Passing::kNo, true},
      {"429", 429, "429 Too Many Requests", Passing::kNo, true},
      {"500", 500, "500 Internal Server Error", Passing::kNo, true},
      {"502", 502, "502 Bad Gateway", Passing::kNo, true},
      {"503", 503, "503 Service Unavailable", Passing::kNo, true},
      {"504", 504, "504 Gateway Timeout", Passing::kNo, true},
      {"nothing reached the service", 0, "connection refused", Passing::kYes, true},
      {"reply lost after sending", 0, "nothing received for 2s", Passing::kUnknownOutcome, true},
      {"404", 404, "404 Not Found", Passing::kNo, false},
      {"400", 400, "400 Bad Request", Passing::kNo, false},
      {"403", 403, "403 Forbidden", Passing::kNo, false},
      {"501", 501, "501 Not Implemented", Passing::kNo, false},
      {"unfollowed redirect", 302, "302 Found", Passing::kNo, false},
      {"certificate refused", 0, "tls: certificate verify failed", Passing::kNo, false},
      {"reply past the bound", 0, "reply body larger than 64 MiB", Passing::kNo, false},
  };
  for (const auto& c : cases) {
    Retrying r(3);
    if (c.status == 0) {
      r.fail(c.text, c.passing);
    } else {
      r.reply(c.status, c.text);
    }
    r.ok(R"({"user_id":"u"})");
    auto user = r.client.GetUser();
    EXPECT_EQ(user.has_value(), c.retried) << c.name;
    EXPECT_EQ(r.wire->Requests().size(), c.retried ? 2u : 1u) << c.name;
    EXPECT_EQ(r.lines.size(), c.retried ? 1u : 0u) << c.name;
    if (!c.retried) {
      EXPECT_TRUE(user.error().error.text.ends_with(c.text))
          << c.name << ": " << user.error().error.text;
    }
  }
}

TEST(Retry, EachRetryIsToldForTheRecordWithTheRequestItRepeats) {
  Retrying r(2);
  r.reply(503, "503 Service Unavailable");
  r.ok(R"({"access_token":"a","refresh_token":"r","expires_in":7200})");
  r.reply(500, "500 Internal Server Error");
  r.reply(502, "502 Bad Gateway");
  r.ok(R"({"user_id":"u"})");
  ASSERT_TRUE(r.client.SignIn("old"));
  ASSERT_TRUE(r.client.GetUser());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"sign_in 503 Service Unavailable 800ms 1/2",
                                               "user 500 Internal Server Error 800ms 1/2",
                                               "user 502 Bad Gateway 1.5s 2/2"}));
}

TEST(Retry, AMalformedCompleteReplyIsFinal) {
  Retrying r(3);
  r.ok("{\"user_id\":");
  r.ok(R"({"user_id":"u"})");
  EXPECT_FALSE(r.client.GetUser().has_value());
  EXPECT_EQ(r.wire->Requests().size(), 1u);
}

TEST(Retry, WithoutRetriesTheFirstFailureIsFinalAndNothingIsSaid) {
  Retrying r(0);
  r.reply(503, "503 Service Unavailable");
  auto user = r.client.GetUser();
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().error.text, "503 Service Unavailable");
  EXPECT_EQ(r.wire->Requests().size(), 1u);
  EXPECT_TRUE(r.lines.empty());
}

// With a draw of 0.5 the backoff before retry k is three quarters of 2^(k-1) s: 0.75 s,
// 1.5 s, 3 s. The first is shorter than the pacing, which then decides. Under a second
// the line writes milliseconds, as Go does.
TEST(Retry, BackoffGrowsAndPacingStillSpacesTheTries) {
  Retrying r(3);
  r.reply(503, "503 Service Unavailable");
  r.reply(502, "502 Bad Gateway");
  r.fail("connection reset", Passing::kUnknownOutcome);
  r.ok(R"({"user_id":"u"})");
  ASSERT_TRUE(r.client.GetUser().has_value());
  EXPECT_EQ(r.starts, (std::vector<base::Clock::Duration>{0s, 1s, 2500ms, 5500ms}));
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{
                "retry: 503 Service Unavailable; trying again in 800ms (1 of 3)",
                "retry: 502 Bad Gateway; trying again in 1.5s (2 of 3)",
                "retry: Post \"https://user.test/v2/user/get\": connection reset; trying again "
                "in 3s (3 of 3)",
            }));
}

TEST(Retry, RetryAfterDecidesTheWait) {
  struct Case {
    const char* name;
    std::vector<http::Header> headers;
    base::Clock::Duration secondStart;  // zero: not tried again
  } const cases[] = {
      {"seconds", {{"Retry-After", "3"}}, 3s},
      {"zero seconds: the pacing still holds", {{"Retry-After", "0"}}, 1s},
      {"a date read against the reply's own Date",
       {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"Retry-After", "Sun, 06 Nov 1994 08:49:41 GMT"}},
       4s},
      {"exactly five minutes is waited for", {{"Retry-After", "300"}}, 300s},
      {"longer than five minutes ends the call", {{"Retry-After", "3600"}}, 0s},
  };
  for (const auto& c : cases) {
    Retrying r(2);
    r.reply(429, "429 Too Many Requests", "{}", c.headers);
    r.ok(R"({"user_id":"u"})");
    auto user = r.client.GetUser();
    if (c.secondStart == 0s) {
      ASSERT_FALSE(user.has_value()) << c.name;
      EXPECT_EQ(user.error().error.text, "429 Too Many Requests") << c.name;
      EXPECT_EQ(r.starts.size(), 1u) << c.name;
      EXPECT_TRUE(r.lines.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(user.has_value()) << c.name;
    ASSERT_EQ(r.starts.size(), 2u) << c.name;
    EXPECT_EQ(r.starts[1], c.secondStart) << c.name;
  }
}

TEST(Retry, SpentRetriesEndWithTheLastFailure) {
  Retrying r(2);
  r.reply(503, "503 Service Unavailable");
  r.reply(502, "502 Bad Gateway");
  r.reply(500, "500 Internal Server Error");
  r.ok(R"({"user_id":"u"})");
  auto user = r.client.GetUser();
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().error.text, "500 Internal Server Error");
  EXPECT_EQ(r.wire->Requests().size(), 3u);
  EXPECT_EQ(r.lines.size(), 2u);
}

// A 404 to a later try of a deletion means the item is gone, which is what was asked:
// whatever the earlier try was answered, it may have been carried out behind the answer.
// A 2xx whose body is not the service's is tried again like any unknown outcome.
TEST(Retry, ADeletionAnswered404OnALaterTryIsDoneWhateverCameBefore) {
  struct Case {
    const char* name;
    int status;  // of the first try; 0: the transport fails with `passing`
    const char* body;
    Passing passing;
  } const cases[] = {
      {"500", 500, "{}", Passing::kNo},
      {"502", 502, "{}", Passing::kNo},
      {"504", 504, "", Passing::kNo},
      {"408", 408, "", Passing::kNo},
      {"429", 429, "{}", Passing::kNo},
      {"503", 503, "{}", Passing::kNo},
      {"a portal's page", 200, "<html></html>", Passing::kNo},
      {"reply lost after sending", 0, "", Passing::kUnknownOutcome},
      {"nothing reached the service", 0, "", Passing::kYes},
  };
  for (const auto& c : cases) {
    Retrying r(2);
    if (c.status == 0) {
      r.fail("cut", c.passing);
    } else {
      r.reply(c.status, "status", c.body);
    }
    r.reply(404, "404 Not Found");
    auto deleted = r.client.DeleteFile({"d", "f"});
    ASSERT_TRUE(deleted.has_value()) << c.name;
    EXPECT_TRUE(deleted->goneOnRetry) << c.name;
    EXPECT_EQ(r.wire->Requests().size(), 2u) << c.name;
    EXPECT_EQ(r.lines.size(), 1u) << c.name;
    EXPECT_TRUE(r.warnings.empty()) << c.name;
  }
  // On the first try a 404 is the service's refusal; a later 2xx is done, not gone.
  Retrying first(2);
  first.reply(404, "404 Not Found");
  auto refused = first.client.DeleteFile({"d", "f"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().error.text, "404 Not Found");
  Retrying later(2);
  later.ok("<html></html>");
  later.reply(204, "204 No Content", "");
  auto done = later.client.DeleteFile({"d", "f"});
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->goneOnRetry);
  EXPECT_EQ(later.lines, std::vector<std::string>{
                             "retry: invalid JSON at line 1, column 1: expected a value; trying "
                             "again in 800ms (1 of 2)"});
}

TEST(Retry, AListingRetrySendsTheSamePageRequestAgain) {
  Retrying r(1);
  std::string full = "{\"items\":[";
  for (int i = 0; i < 100; ++i) full += (i ? ",{" : "{") + std::string("\"file_id\":\"x\"}");
  r.ok(full + "],\"next_marker\":\"m1\"}");
  r.reply(503, "503 Service Unavailable");
  r.ok(R"({"items":[],"next_marker":""})");
  GetFileListReq request{"drive", "folder", "", 0};
  int64_t pagesSeen = 0;
  ASSERT_TRUE(
      r.client.GetFileList(request, [&](auto&, int64_t pages, int64_t) { pagesSeen = pages; })
          .has_value());
  auto sent = r.wire->Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].body, sent[2].body);
  EXPECT_NE(sent[1].body.find("\"marker\":\"m1\""), std::string::npos);
  EXPECT_EQ(pagesSeen, 2);
}

// The exchange at sign-in is retried like any call; a renewal inside a call is retried
// by its own exchange only, so a renewal that keeps failing costs 1 + retries exchanges,
// not (1 + retries) squared.
TEST(Retry, TheExchangeIsRetriedOnceWhetherAtSignInOrInsideACall) {
  Retrying r(1);
  r.reply(503, "503 Service Unavailable");
  r.ok(R"({"access_token":"a1","refresh_token":"r1","expires_in":4})");
  ASSERT_TRUE(r.client.SignIn("r0").has_value());

  // Less than a quarter of the token's life is left: the next call renews first.
  r.clock->Advance(3500ms);
  r.reply(503, "503 Service Unavailable");
  r.reply(503, "503 Service Unavailable");
  r.ok(R"({"user_id":"u"})");
  auto user = r.client.GetUser();
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().error.text, "503 Service Unavailable");
  auto sent = r.wire->Requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].url, "https://api.test/v2/account/token");
  EXPECT_EQ(sent[2].body, R"({"grant_type":"refresh_token","refresh_token":"r1"})");
  EXPECT_EQ(sent[3].url, "https://api.test/v2/account/token");
  EXPECT_EQ(r.lines.size(), 2u);
}

// A renewal the service refuses leaves the run without a usable token: the call fails
// with an error that stops the run, nothing more is sent, and the text says whether the
// service most likely rotated the token in a reply that was lost.
TEST(Retry, ARefusedRenewalStopsEverythingAndSaysWhetherAReplyWasLost) {
  struct Case {
    const char* name;
    int firstStatus;  // of the renewal's first try; 0: the reply was lost after sending
    bool lost;
  } const cases[] = {
      {"refused at once", -1, false},
      {"reply lost, then refused", 0, true},
      {"gateway's 502, then refused", 502, true},
      {"503, then refused", 503, false},
  };
  const std::string refusal =
      "the service refused the stored refresh token at renewal (400 Bad Request): ";
  const std::string signInAgain =
      "can no longer be used; sign in again and put the new refresh token in mytoken.txt";
  for (const auto& c : cases) {
    Retrying r(2);
    r.ok(R"({"access_token":"a1","refresh_token":"r1","expires_in":60})");
    ASSERT_TRUE(r.client.SignIn("r0").has_value());
    r.clock->Advance(50s);
    if (c.firstStatus == 0) r.fail("nothing received for 2s", Passing::kUnknownOutcome);
    if (c.firstStatus > 0) r.reply(c.firstStatus, "status");
    r.reply(400, "400 Bad Request");
    auto deleted = r.client.DeleteFile({"d", "f"});
    ASSERT_FALSE(deleted.has_value()) << c.name;
    EXPECT_TRUE(deleted.error().stopsRun) << c.name;
    EXPECT_EQ(deleted.error().error.text,
              refusal +
                  (c.lost ? "it most likely rotated the token in a reply that was lost, and "
                            "the stored one "
                          : "it ") +
                  signInAgain)
        << c.name;
    const size_t sent = r.wire->Requests().size();
    EXPECT_EQ(sent, c.firstStatus < 0 ? 2u : 3u) << c.name;

    // Every later call fails the same way without sending anything.
    EXPECT_EQ(r.client.GetUser().error(), deleted.error()) << c.name;
    GetFileListReq request{"drive", "folder", "", 0};
    EXPECT_EQ(r.client.GetFileList(request, [](auto&, int64_t, int64_t) {}).error(),
              deleted.error())
        << c.name;
    EXPECT_EQ(r.wire->Requests().size(), sent) << c.name;
    for (const auto& request : r.wire->Requests()) {
      EXPECT_EQ(request.url.find("/v3/file/delete"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(r.warnings.empty()) << c.name;
  }
}

}  // namespace
}  // namespace drive
