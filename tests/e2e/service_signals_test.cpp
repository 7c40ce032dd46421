// What the service and the network say besides the answer itself: an access token
// refused before its time, the service's own throttling header, a plain-HTTP monitor
// behind a proxy, and a subfolder that cannot be listed under -keep-going -deep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;


// A 401 to an authorised call renews the access token once, the rotated refresh token is
// stored, and the call goes again; a second 401 right after is the call's answer.
TEST(RefusedAccessToken, RenewsOnceAndSendsTheCallAgain) {
  struct Case {
    const char* name;
    const char* match;
    int times;
    const char* request;  // as the retry line names it
    int exitStatus;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"lookup",
       "/v2/user/get",
       1,
       "user",
       0,
       {"/v2/account/token", "/v2/user/get", "/v2/account/token", "/v2/user/get",
        "/adrive/v2/file/list f1", "/v3/file/delete a"}},
      {"listing",
       "/adrive/v2/file/list f1",
       1,
       "list",
       0,
       {"/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1", "/v2/account/token",
        "/adrive/v2/file/list f1", "/v3/file/delete a"}},
      {"deletion",
       "/v3/file/delete a",
       1,
       "delete",
       0,
       {"/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1", "/v3/file/delete a",
        "/v2/account/token", "/v3/file/delete a"}},
      {"twice in a row",
       "/adrive/v2/file/list f1",
       2,
       "list",
       2,
       {"/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1", "/v2/account/token",
        "/adrive/v2/file/list f1"}},
  };
  for (const auto& c : cases) {
    auto account = SampleAccount({{"f1", {OldItem("a")}}});
    account["faults"] = {
        {{"match", c.match},
         {"times", c.times},
         {"kind", "status"},
         {"status", 401},
         {"body", R"({"code":"AccessTokenInvalid","message":"AccessToken is invalid"})"}}};
    Harness h(account, kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f1");
    const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
    auto r = h.Run({"-log", log.string()});

    EXPECT_EQ(r.exitCode, c.exitStatus) << c.name << ": " << r.err;
    EXPECT_EQ(h.Calls(), c.calls) << c.name;
    EXPECT_EQ(h.Account().RefreshToken(), "refresh-2-rotated") << c.name;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-2-rotated") << c.name;
    const auto lines = ReadLog(log);
    const auto retries = WithEvent(lines, "retry");
    ASSERT_EQ(retries.size(), 1u) << c.name;
    EXPECT_EQ(retries[0]["request"], c.request) << c.name;
    EXPECT_EQ(retries[0]["error"], "401 Unauthorized") << c.name;
    if (c.exitStatus == 0) {
      EXPECT_EQ(lines.back()["retries"], 1) << c.name;
      EXPECT_EQ(lines.back()["requests"], static_cast<int>(c.calls.size())) << c.name;
    } else {
      EXPECT_THAT(r.err, StartsWith("panic: 401 Unauthorized\n")) << c.name;
    }
  }
}

// The service's x-retry-after (milliseconds) sets the wait before the retry.
TEST(Throttling, TheServicesRetryHeaderSetsTheWait) {
  auto account = SampleAccount({{"f1", {OldItem("a")}}});
  account["faults"] = {{{"match", "/v3/file/delete a"},
                        {"nth", 1},
                        {"kind", "status"},
                        {"status", 429},
                        {"x_retry_after", 2500}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
  auto r = h.Run({"-retries", "1", "-log", log.string()});

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"a", "a"}));
  const auto retries = WithEvent(ReadLog(log), "retry");
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0]["wait"], 2.5);
  std::vector<std::chrono::steady_clock::time_point> sent;
  for (const auto& request : h.Requests()) {
    if (request.path == "/v3/file/delete") sent.push_back(request.arrival);
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1] - sent[0], std::chrono::milliseconds(2400));
}

// A plain-HTTP monitor is reached through http_proxy; the drive, on the loopback, is not.
TEST(Ping, APlainHttpMonitorIsReachedThroughItsProxy) {
  fake_drive::FakeDrive proxy(fake_drive::ServerOptions{.port = 0, .tls = false, .certDir = ""});
  proxy.SetHandler(
      [](const fake_drive::RecordedRequest&) { return fake_drive::Reply::Json("{}"); });
  Harness h(SampleAccount({{"f1", {OldItem("a")}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  h.SetEnv("http_proxy", proxy.BaseUrl());
  h.SetEnv("https_proxy", "http://127.0.0.1:1");
  auto r = h.Run({"-ping", "http://monitor.invalid/check"});

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("ping:")));
  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(seen[0].target, StartsWith("http://monitor.invalid/check/start?rid="));
  EXPECT_THAT(seen[1].target, StartsWith("http://monitor.invalid/check/0?rid="));
  EXPECT_EQ(Deletions(h), std::vector<std::string>{"a"});
}


// A subfolder that cannot be listed is kept whole with the folders above it; the rest of
// the tree is cleaned.
TEST(KeepGoing, UnderDeepKeepsASubfolderThatCannotBeListedAndCleansTheRest) {
  auto account = SampleAccount({{"f", {NamedFile("a", 30), NamedFolder("p", 30), NamedFolder("s2", 30)}},
                                {"p", {NamedFolder("s1", 30), NamedFile("z", 30)}},
                                {"s1", {NamedFile("x", 30)}},
                                {"s2", {NamedFile("y", 30)}}});
  account["fail"] = {{"/adrive/v2/file/list s1", {500, "Internal Server Error"}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
  auto r = h.Run({"-deep", "-keep-going", "-log", log.string()});

  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"a", "z", "s2"}));
  EXPECT_THAT(r.err, HasSubstr("warning: folder \"p/s1\" in folder \"f\" kept whole: 500 Internal "
                               "Server Error\n"));
  const auto lines = ReadLog(log);
  const auto notListed = WithEvent(lines, "not_listed");
  ASSERT_EQ(notListed.size(), 1u);
  EXPECT_EQ(notListed[0]["folder"], "f");
  EXPECT_EQ(notListed[0]["path"], "p/s1");
  EXPECT_EQ(notListed[0]["error"], "500 Internal Server Error");
  EXPECT_EQ(lines.back()["event"], "end");

  // Without -keep-going it stays a fatal stop, before any deletion.
  Harness strict(account, kToken);
  strict.WriteConfig("temp_transfer_folder_id.txt", "f");
  auto stopped = strict.Run({"-deep"});
  EXPECT_EQ(stopped.exitCode, 2);
  EXPECT_THAT(stopped.err, StartsWith("panic: subfolder \"p/s1\": 500 Internal Server Error\n"));
  EXPECT_TRUE(Deletions(strict).empty());
}

}  // namespace
}  // namespace e2e
