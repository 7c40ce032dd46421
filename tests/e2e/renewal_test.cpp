// Runs longer than an access token's life, against a service whose tokens lapse twelve
// seconds after they are handed out and whose every exchange takes only the refresh token
// the one before handed out. The client renews once less than 3 s remains, which leaves
// two seconds beyond the pacing's wait for a request to reach the service: on a loaded
// machine requests come later than the pacing says, so these tests check what must hold
// whenever the renewals fall (no lapsed token, every rotated token stored, the output),
// not the order of the requests; the client's unit tests check that on a fake clock.
// That none of the tokens a run saw was printed, the rotated ones too, the harness checks
// after every run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

constexpr int kLife = 12;

// Sample accounts whose access tokens live kLife seconds.
json shortLivedAccount(json folders) {
  json a = SampleAccount(std::move(folders));
  a["expires_in"] = kLife;
  return a;
}

// The calls of a run without its token exchanges.
std::vector<std::string> withoutExchanges(const std::vector<std::string>& calls) {
  std::vector<std::string> rest;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(rest),
               [](const std::string& call) { return call != kTokenExchange; });
  return rest;
}

TEST(Renewal, ALongRunRenewsBeforeEachLapseAndStoresEveryRotatedToken) {
  json f1 = OldItems("a", 14);
  f1.push_back(Item("fresh").Name("fresh").AgeHours(1));
  Harness h(shortLivedAccount({{"f1", f1}, {"f2", OldItems("b", 2)}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One "Auth..." only: renewals print nothing.
  EXPECT_THAT(r.out, StartsWith(kSignIn));
  EXPECT_THAT(r.out, EndsWith("\t              1\tb2.bin\nDone!\n"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 + 16 + 1);

  std::vector<std::string> expected = {"/v2/user/get", "/adrive/v2/file/list f1"};
  for (int i = 1; i <= 14; ++i) expected.push_back("/v3/file/delete a" + std::to_string(i));
  expected.insert(expected.end(),
                  {"/adrive/v2/file/list f2", "/v3/file/delete b1", "/v3/file/delete b2"});
  const auto calls = h.Calls();
  EXPECT_EQ(calls.front(), kTokenExchange);
  EXPECT_EQ(withoutExchanges(calls), expected);
  ExpectNoLapsedToken(h, std::chrono::seconds(kLife));
  // The run outlasts a token's life, so it renewed; each exchange sent the refresh token
  // the one before handed out (the service takes no other), and the file holds the last.
  std::vector<std::string> sent;
  for (const auto& req : h.Requests()) {
    if (req.path == kTokenExchange) sent.push_back(json::parse(req.body)["refresh_token"]);
  }
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], kToken);
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i], "refresh-" + std::to_string(i) + "-rotated");
  }
  const std::string last = "refresh-" + std::to_string(sent.size()) + "-rotated";
  EXPECT_EQ(h.Account().RefreshToken(), last);
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), last);
  EXPECT_THAT(h.Account().FileIds("f1"), ElementsAre("fresh"));
  EXPECT_TRUE(h.Account().FileIds("f2").empty());
}

// A renewal that fails for a passing reason is the failure of the call that needed it.
// Every call here is a listing, whose failure stops the run, wherever the renewal falls.
TEST(Renewal, AFailedRenewalBeforeAListingStopsTheRunAndKeepsTheLastGoodToken) {
  json folders = json::object();
  std::string folderList;
  for (int i = 1; i <= 14; ++i) {
    const std::string folder = "f" + std::to_string(i);
    folders[folder] = json::array({Item(folder + "-fresh").AgeHours(1)});
    folderList += folder + ",";
  }
  auto a = shortLivedAccount(folders);
  a["fail"] = {{std::string(kTokenExchange) + " 2", {503, "Service Unavailable"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", folderList);
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, kSignIn);
  EXPECT_THAT(r.err, StartsWith("panic: 503 Service Unavailable\n\n"));
  const auto calls = h.Calls();
  EXPECT_EQ(calls.back(), kTokenExchange);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kTokenExchange), 2);
  ExpectNoLapsedToken(h, std::chrono::seconds(kLife));
  EXPECT_EQ(h.Account().RefreshToken(), "refresh-1-rotated");
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-1-rotated");
}

TEST(Renewal, AReplyThatGivesTheTokenNoLifeNeverLeadsToARenewal) {
  struct Case {
    const char* name;
    json expiresIn;  // null: the reply leaves "expires_in" out
  } cases[] = {{"missing", nullptr}, {"zero", 0}, {"negative", -60}};
  for (const auto& c : cases) {
    auto a = shortLivedAccount({{"f", OldItems("a", 3)}});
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
    EXPECT_THAT(h.Calls(),
                ElementsAre(kTokenExchange, "/v2/user/get", "/adrive/v2/file/list f",
                            "/v3/file/delete a1", "/v3/file/delete a2", "/v3/file/delete a3"))
        << c.name;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-1-rotated") << c.name;
  }
}

}  // namespace
}  // namespace e2e
