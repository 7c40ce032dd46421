// The network failing under a run, end to end: the fake's fault script stalls, trickles,
// cuts and refuses requests, and the binary must give up on a silent service within its
// -timeout, keep going while bytes still arrive, and retry exactly the passing failures
// when -retries asks. The retry rules' details (waits, lines, which statuses) are the
// client's unit tests; these check that the built binary keeps them on a real wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kList = "/adrive/v2/file/list";

// Fixed times, so two harnesses made at different moments print the same report lines.
json oldItem(const std::string& id) {
  return Item(id).Times("2020-01-02T03:04:05.000Z", "2020-01-02T03:04:05.000Z");
}

// Folder "f" with two old items, and the fault rules `faults`.
json accountWithFaults(json faults) {
  json a = SampleAccount({{"f", {oldItem("a"), oldItem("b")}}});
  a["faults"] = std::move(faults);
  return a;
}

// A harness on `description` whose folder list names "f".
std::unique_ptr<Harness> harnessOn(const json& description) {
  auto h = std::make_unique<Harness>(description, kToken);
  h->WriteConfig("temp_transfer_folder_id.txt", "f");
  return h;
}

std::vector<fake_drive::RecordedRequest> requestsTo(const Harness& h, const std::string& path) {
  std::vector<fake_drive::RecordedRequest> found;
  for (const auto& r : h.Requests()) {
    if (r.path == path) found.push_back(r);
  }
  return found;
}

std::vector<std::string> retryLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    if (err.compare(start, 7, "retry: ") == 0) lines.push_back(err.substr(start, end - start));
  }
  return lines;
}

TEST(Network, AStallAtSignInStopsTheRunAtTheTimeoutAndKeepsTheToken) {
  auto h = harnessOn(accountWithFaults({{{"match", "/v2/account/token"}, {"kind", "stall"}}}));
  auto r = h->Run({"-timeout", "2s"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "Read config...\nAuth...\n");
  EXPECT_THAT(r.err, StartsWith("panic: Post \""));
  EXPECT_THAT(r.err, HasSubstr("/v2/account/token\": nothing received for 2s\n"));
  EXPECT_LT(r.elapsed, Allowed(std::chrono::seconds(10)));
  EXPECT_EQ(h->ReadConfig("mytoken.txt"), kToken);
}

// The time limit is on silence, not on the whole reply: a listing page sent 16 bytes
// every 100 ms takes longer than the limit and still arrives.
TEST(Network, AReplyThatTricklesWithoutPausingForTheTimeoutSucceeds) {
  auto h = harnessOn(accountWithFaults({{{"match", std::string(kList) + " f"},
                             {"kind", "trickle"},
                             {"trickle_bytes", 16},
                             {"trickle_gap_ms", 100}}}));
  auto r = h->Run({"-timeout", "2s"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(h->Account().FileIds("f"), std::vector<std::string>{});
  auto requests = h->Requests();
  ASSERT_EQ(requests.size(), 5u);
  // The listing (third) took longer than the limit to arrive in full.
  EXPECT_GT(requests[3].arrival - requests[2].arrival, std::chrono::milliseconds(2500));
}

TEST(Network, PassingStatusesOnAListingPageAreRetriedOnlyWhenAsked) {
  const json twice503 = {
      {{"match", std::string(kList) + " f"}, {"times", 2}, {"kind", "status"}, {"status", 503}}};
  auto clean = harnessOn(accountWithFaults(json::array()));
  auto expected = clean->Run({});
  ASSERT_EQ(expected.exitCode, 0) << expected.err;

  auto h = harnessOn(accountWithFaults(twice503));
  auto r = h->Run({"-retries", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected.out);
  auto lines = retryLines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_THAT(lines[0], StartsWith("retry: 503 Service Unavailable; trying again in "));
  EXPECT_THAT(lines[0], testing::EndsWith(" (1 of 3)"));
  EXPECT_THAT(lines[1], testing::EndsWith(" (2 of 3)"));
  EXPECT_EQ(r.err, lines[0] + "\n" + lines[1] + "\n");
  EXPECT_EQ(requestsTo(*h, kList).size(), 3u);
  EXPECT_EQ(h->Account().FileIds("f"), std::vector<std::string>{});

  auto without = harnessOn(accountWithFaults(twice503));
  auto stopped = without->Run({});
  EXPECT_EQ(stopped.exitCode, 2);
  EXPECT_EQ(stopped.out, kSignIn);
  EXPECT_THAT(stopped.err, StartsWith("panic: 503 Service Unavailable\n"));
  EXPECT_THAT(stopped.err, Not(HasSubstr("retry: ")));
  EXPECT_EQ(requestsTo(*without, kList).size(), 1u);
}

// The wait is measured where the service saw the requests arrive.
TEST(Network, RetryAfterIsWaitedForUpToFiveMinutes) {
  auto waited = harnessOn(accountWithFaults({{{"match", std::string(kList) + " f"},
                                  {"nth", 1},
                                  {"kind", "status"},
                                  {"status", 429},
                                  {"retry_after", "2"}}}));
  auto r = waited->Run({"-retries", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "retry: 429 Too Many Requests; trying again in 2s (1 of 3)\n");
  auto lists = requestsTo(*waited, kList);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_GE(lists[1].arrival - lists[0].arrival, std::chrono::seconds(2));

  auto refused = harnessOn(accountWithFaults({{{"match", std::string(kList) + " f"},
                                   {"kind", "status"},
                                   {"status", 429},
                                   {"retry_after", "3600"}}}));
  auto stopped = refused->Run({"-retries", "3"});
  EXPECT_EQ(stopped.exitCode, 2);
  EXPECT_THAT(stopped.err, StartsWith("panic: 429 Too Many Requests\n"));
  EXPECT_EQ(requestsTo(*refused, kList).size(), 1u);
  EXPECT_LT(stopped.elapsed, Allowed(std::chrono::seconds(30)));
}

// The connection breaks after the service deleted the item; the retry finds it gone.
TEST(Network, ADeletionCutAfterTheServiceActedAndThenAnswered404IsDone) {
  auto h = harnessOn(accountWithFaults({{{"match", "/v3/file/delete a"}, {"nth", 1}, {"kind", "cut_after"}}}));
  auto r = h->Run({"-retries", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto lines = retryLines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_THAT(lines[0], HasSubstr("/v3/file/delete\": "));
  EXPECT_THAT(lines[0], testing::EndsWith(" (1 of 2)"));
  EXPECT_EQ(r.err, lines[0] + "\n");
  EXPECT_THAT(h->Calls(),
              ElementsAre("/v2/account/token", "/v2/user/get", std::string(kList) + " f",
                          "/v3/file/delete a", "/v3/file/delete a", "/v3/file/delete b"));
  EXPECT_EQ(h->Account().DeleteCount("a"), 1);
  EXPECT_EQ(h->Account().DeleteCount("b"), 1);
}

// A 401 is answered by one renewal, not by the retries: a second one right after it is
// final whatever -retries allows.
TEST(Network, A401IsRenewedForOnceAndNeverRetried) {
  auto h = harnessOn(accountWithFaults(
      {{{"match", std::string(kList) + " f"}, {"times", 2}, {"kind", "status"}, {"status", 401}}}));
  auto r = h->Run({"-retries", "3"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, StartsWith("panic: 401 "));
  EXPECT_THAT(r.err, Not(HasSubstr("retry: ")));
  EXPECT_EQ(requestsTo(*h, kList).size(), 2u);
}

}  // namespace
}  // namespace e2e
