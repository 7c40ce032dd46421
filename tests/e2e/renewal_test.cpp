// Runs longer than an access token's life, against a service whose tokens lapse six
// seconds after they are handed out and whose every exchange takes only the refresh token
// the one before handed out. With a life of six seconds the client renews once less than
// 1.5 s remains: with one request a second, after five requests with the same token, half
// a second away from either side of the rule, so the requests below come in a fixed order.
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
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

constexpr int kLife = 6;
constexpr const char* kExchange = "/v2/account/token";

// Sample accounts whose access tokens live kLife seconds.
json account(json folders) {
  json a = SampleAccount(std::move(folders));
  a["expires_in"] = kLife;
  return a;
}

json oldItems(const std::string& prefix, int count) {
  json items = json::array();
  for (int i = 1; i <= count; ++i) items.push_back(Item(prefix + std::to_string(i)).AgeDays(9));
  return items;
}

// Every authorised request carried the access token of the exchange right before it, at
// an age below its life, and no two requests came less than a second apart. The first
// request's arrival is late by the TLS handshake, so the pacing check starts after it.
void expectNoLapsedTokenAndPacing(Harness& h) {
  auto requests = h.Requests();
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    if (i > 1) {
      EXPECT_GE(r.arrival - requests[i - 1].arrival,
                std::chrono::seconds(1) - Allowed(std::chrono::milliseconds(50)))
          << i;
    }
    if (r.path == kExchange) {
      EXPECT_EQ(r.Header("Authorization"), std::nullopt) << i;
      continue;
    }
    auto authorization = r.Header("Authorization").value_or("");
    ASSERT_THAT(authorization, StartsWith("Bearer ")) << i;
    auto issued = h.Account().IssuedAt(authorization.substr(7));
    ASSERT_TRUE(issued.has_value()) << i;
    EXPECT_LT(r.arrival - *issued, std::chrono::seconds(kLife)) << i;
  }
}

// The harness checks the last pair of tokens after every run; a run that renews has
// seen more, and none of them may be printed either.
void expectNoTokenPrinted(Harness& h, const RunResult& r) {
  for (const auto& token : h.Account().Tokens()) {
    if (token.empty()) continue;
    EXPECT_EQ(r.out.find(token), std::string::npos) << "a token on standard output";
    EXPECT_EQ(r.err.find(token), std::string::npos) << "a token on standard error";
  }
}

TEST(Renewal, ALongRunRenewsBeforeEachLapseAndStoresEveryRotatedToken) {
  json f1 = oldItems("a", 7);
  f1.push_back(Item("fresh").Name("fresh").AgeHours(1));
  Harness h(account({{"f1", f1}, {"f2", oldItems("b", 1)}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One "Auth..." only: renewals print nothing.
  EXPECT_THAT(r.out, StartsWith(kSignIn));
  EXPECT_THAT(r.out, EndsWith("\t              1\tb1.bin\nDone!\n"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 + 8 + 1);

  EXPECT_THAT(
      h.Calls(),
      ElementsAre(kExchange, "/v2/user/get", "/adrive/v2/file/list f1", "/v3/file/delete a1",
                  "/v3/file/delete a2", "/v3/file/delete a3", kExchange, "/v3/file/delete a4",
                  "/v3/file/delete a5", "/v3/file/delete a6", "/v3/file/delete a7",
                  "/adrive/v2/file/list f2", kExchange, "/v3/file/delete b1"));
  expectNoLapsedTokenAndPacing(h);
  expectNoTokenPrinted(h, r);
  // Each exchange sent the refresh token the one before handed out (the service takes no
  // other), and the file holds the last one.
  auto requests = h.Requests();
  std::vector<std::string> sent;
  for (const auto& req : requests) {
    if (req.path == kExchange) sent.push_back(json::parse(req.body)["refresh_token"]);
  }
  EXPECT_THAT(sent, ElementsAre(kToken, "refresh-1-rotated", "refresh-2-rotated"));
  EXPECT_EQ(h.Account().RefreshToken(), "refresh-3-rotated");
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-3-rotated");
  EXPECT_THAT(h.Account().FileIds("f1"), ElementsAre("fresh"));
  EXPECT_TRUE(h.Account().FileIds("f2").empty());
}

TEST(Renewal, ARefusedRenewalBeforeAListingStopsTheRunAndKeepsTheLastGoodToken) {
  auto a = account({{"f1", oldItems("a", 3)}, {"f2", oldItems("b", 1)}});
  a["fail"] = {{std::string(kExchange) + " 2", {503, "Service Unavailable"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1\nf2");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, EndsWith("\ta3.bin\n"));
  EXPECT_THAT(r.err, StartsWith("panic: 503 Service Unavailable\n\n"));
  EXPECT_THAT(h.Calls(), ElementsAre(kExchange, "/v2/user/get", "/adrive/v2/file/list f1",
                                     "/v3/file/delete a1", "/v3/file/delete a2",
                                     "/v3/file/delete a3", kExchange));
  expectNoLapsedTokenAndPacing(h);
  expectNoTokenPrinted(h, r);
  EXPECT_EQ(h.Account().RefreshToken(), "refresh-1-rotated");
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-1-rotated");
}

TEST(Renewal, AReplyThatGivesTheTokenNoLifeNeverLeadsToARenewal) {
  struct Case {
    const char* name;
    json expiresIn;  // null: the reply leaves "expires_in" out
  } cases[] = {{"missing", nullptr}, {"zero", 0}, {"negative", -60}};
  for (const auto& c : cases) {
    auto a = account({{"f", oldItems("a", 3)}});
    if (c.expiresIn.is_null()) {
      a["omit_expires_in"] = true;
      a["expires_in"] = 7200;  // the service's own life, long enough for the run
    } else {
      a["expires_in"] = c.expiresIn;
    }
    Harness h(a, kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    auto r = h.Run({});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    expectNoTokenPrinted(h, r);
    EXPECT_THAT(h.Calls(),
                ElementsAre(kExchange, "/v2/user/get", "/adrive/v2/file/list f",
                            "/v3/file/delete a1", "/v3/file/delete a2", "/v3/file/delete a3"))
        << c.name;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-1-rotated") << c.name;
  }
}

}  // namespace
}  // namespace e2e
