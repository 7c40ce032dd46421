// Faults that hide from the client what the service did, end to end: a deletion carried
// out behind a gateway's 5xx, a captive portal's page in place of a deletion's reply, a
// renewal whose reply trickles in for much of the new token's life, and a renewal the
// service refuses (once its rotated token was lost, or outright). The rules' details are
// the client's unit tests; these check the built binary keeps them on a real wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;


// Folder "f" with `count` old items "a1"..., tokens living `life` seconds, the fault
// rules `faults`; its folder list names "f".
std::unique_ptr<Harness> harnessWithFaults(int count, json faults, int life = 7200) {
  json a = SampleAccount({{"f", OldItems("a", count)}});
  a["expires_in"] = life;
  a["faults"] = std::move(faults);
  auto h = std::make_unique<Harness>(a, kToken);
  h->WriteConfig("temp_transfer_folder_id.txt", "f");
  return h;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LostOutcome, ADeletionDoneBehindAGateways5xxIsDoneWhenItsRetryFindsItGone) {
  for (int status : {502}) {
    auto h = harnessWithFaults(2, {{{"match", "/v3/file/delete a1"},
                          {"kind", "status"},
                          {"status", status},
                          {"act", true},
                          {"nth", 1}}});
    const auto log = h->ConfigDir().parent_path() / "audit.jsonl";
    auto r = h->Run({"-retries", "2", "-log", log.string()});
    EXPECT_EQ(r.exitCode, 0) << status << r.err;
    EXPECT_THAT(r.err, StartsWith("retry: " + std::to_string(status) + " ")) << status;
    EXPECT_EQ(count(r.err, "\n"), 1u) << status << r.err;
    EXPECT_THAT(r.out, EndsWith("a2.bin\nDone!\n")) << status;
    EXPECT_EQ(Deletions(*h), (std::vector<std::string>{"a1", "a1", "a2"})) << status;
    EXPECT_EQ(h->Account().DeleteCount("a1"), 1) << status;
    EXPECT_TRUE(h->Account().FileIds("f").empty()) << status;
    // The audit log tells the deletion found gone from the one answered at once.
    std::ifstream lines(log);
    std::vector<json> deleted;
    for (std::string line; std::getline(lines, line);) {
      json record = json::parse(line);
      if (record["event"] == "deleted") deleted.push_back(std::move(record));
    }
    ASSERT_EQ(deleted.size(), 2u) << status;
    EXPECT_EQ(deleted[0]["file_id"], "a1");
    EXPECT_EQ(deleted[0].value("gone_on_retry", false), true) << deleted[0].dump();
    EXPECT_FALSE(deleted[1].contains("gone_on_retry")) << deleted[1].dump();
  }
}

TEST(LostOutcome, APortalsPageInPlaceOfADeletionsReplyIsNoAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {{"without retries: refused", {}, 1},
               {"with retries: tried again", {"-retries", "1"}, 0}};
  for (const auto& c : cases) {
    auto h = harnessWithFaults(2, {{{"match", "/v3/file/delete a1"}, {"nth", 1}, {"kind", "html"}}});
    auto r = h->Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << r.err;
    EXPECT_THAT(r.out, EndsWith("Done!\n")) << c.name;
    if (c.exitCode == 1) {
      EXPECT_EQ(r.err,
                "warning: could not delete \"a1.bin\" (\"a1\"): invalid JSON at line 1, column 1: "
                "expected a value\n")
          << c.name;
      EXPECT_EQ(h->Account().FileIds("f"), std::vector<std::string>{"a1"}) << c.name;
    } else {
      EXPECT_THAT(r.err, StartsWith("retry: invalid JSON at line 1, column 1")) << c.name;
      EXPECT_EQ(count(r.err, "\n"), 1u) << c.name << r.err;
      EXPECT_TRUE(h->Account().FileIds("f").empty()) << c.name;
      EXPECT_EQ(h->Account().DeleteCount("a1"), 1) << c.name;
    }
  }
}

// Tokens live 8 s and the first renewal's reply takes 4 s to trickle in. Counted from
// when the reply arrived, the new token would be sent for up to 4 s after the service let
// it lapse; counted from the sending, every request carries a live token.
TEST(LostOutcome, ARenewalWhoseReplyTricklesInLeavesNoRequestWithALapsedToken) {
  constexpr int kLife = 8;
  auto h = harnessWithFaults(
      16, {{{"match", std::string(kTokenExchange) + " 2"}, {"kind", "trickle"}, {"trickle_ms", 4000}}},
      kLife);
  auto r = h->Run({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(h->Account().FileIds("f").empty());
  ExpectNoLapsedToken(*h, std::chrono::seconds(kLife));
  const auto requests = h->Requests();
  const auto exchanges = std::count_if(requests.begin(), requests.end(),
                                       [](const auto& r) { return r.path == kTokenExchange; });
  EXPECT_GE(exchanges, 3);
}

// A service that honours only its newest refresh token refuses a renewal that sends an
// older one. The run stops at once: the token file keeps the last token it was given,
// whole, nothing is sent after the refusal, and no deletion that was never sent is
// reported as failed. Tokens live 12 s, so the first renewal comes after a few deletions.
TEST(LostOutcome, ARefusedRenewalStopsTheRunAtOnce) {
  const std::string refused =
      "panic: the service refused the stored refresh token at renewal (400 Bad Request): ";
  const std::string signInAgain =
      "can no longer be used; sign in again and put the new refresh token in mytoken.txt\n\n";
  struct Case {
    const char* name;
    json faults;
    std::vector<std::string> args;
    std::string cause;
  } cases[] = {
      {"the rotated token's reply lost",
       {{{"match", std::string(kTokenExchange) + " 2"}, {"kind", "cut_after"}}},
       {"-retries", "2"},
       "it most likely rotated the token in a reply that was lost, and the stored one "},
      {"refused outright", json::array(), {}, "it "},
  };
  for (const auto& c : cases) {
    json a = SampleAccount({{"f", OldItems("a", 20)}});
    a["expires_in"] = 12;
    a["faults"] = c.faults;
    if (c.faults.empty()) a["fail"] = {{std::string(kTokenExchange) + " 2", {400, "Bad Request"}}};
    Harness h(a, kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    auto r = h.Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_THAT(r.err, HasSubstr(refused + c.cause + signInAgain)) << c.name << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("warning"))) << c.name;
    EXPECT_THAT(r.out, Not(HasSubstr("Done!"))) << c.name;
    const auto calls = h.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), kTokenExchange) << c.name;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kTokenExchange), c.args.empty() ? 2 : 3) << c.name;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-1-rotated") << c.name;
    EXPECT_FALSE(h.Account().FileIds("f").empty()) << c.name;
  }
}

}  // namespace
}  // namespace e2e
