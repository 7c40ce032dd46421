// The fake's faults, checked where suites rely on them: which requests a script picks,
// what the account did before the fault showed, and what reaches the socket.
#include "fake_drive/fault_script.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_drive/account.h"
#include "fake_drive/fake_drive.h"
#include "fake_drive/net.h"

namespace fake_drive {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The numbers (from 1) of the requests in `targets` that got a fault.
std::vector<int> fired(const json& description, const std::vector<FaultTarget>& targets) {
  // Each call builds a new script, so a rule's counts start at zero for every list of targets.
  FaultScript script(description);
  std::vector<int> hits;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (script.Next(targets[i])) hits.push_back(static_cast<int>(i) + 1);
  }
  return hits;
}

// Each case runs one rule over a list of requests and names those that should fail. A rule counts
// only the requests it matches: with nth 2 and times 2 on f2, the targets f2, f1, f2, f2, f2 match
// at positions 1, 3, 4 and 5, so the second and third matches are requests 3 and 4.
TEST(FaultScriptTest, RulesFireOnTheirWindowOfMatchingRequests) {
  const FaultTarget f1{"/adrive/v2/file/list", "f1", "", false};
  const FaultTarget f2{"/adrive/v2/file/list", "f2", "", false};
  const FaultTarget token{"/v2/account/token", "", "", true};
  struct Case {
    const char* name;
    json rule;
    std::vector<FaultTarget> targets;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"times alone: the first K",
       {{"match", "/adrive/v2/file/list f1"}, {"times", 2}},
       {f1, f2, f1, f1, f1},
       {1, 3}},
      {"nth alone: that one only",
       {{"match", "/adrive/v2/file/list"}, {"nth", 3}},
       {f1, f2, f1, f1},
       {3}},
      {"nth and times: a window",
       {{"match", "/adrive/v2/file/list f2"}, {"nth", 2}, {"times", 2}},
       {f2, f1, f2, f2, f2},
       {3, 4}},
      {"neither: every match", {{"match", "/adrive/v2/file/list f2"}}, {f1, f2, f2}, {2, 3}},
      {"star matches every path", {{"match", "*"}, {"nth", 2}}, {token, f1, f2}, {2}},
      {"a path does not match a longer one", {{"match", "/adrive/v2/file"}}, {f1, token}, {}},
  };
  for (const auto& c : cases) {
    // The cases are const and leave out the kind, which a rule must have, so it is added to a
    // copy.
    json rule = c.rule;
    rule["kind"] = "status";
    EXPECT_EQ(fired({{"faults", {rule}}}, c.targets), c.expected) << c.name;
  }
}

// Both rules match /p. On the first request rule one answers while rule two still counts it; on
// the second, rule one has used up its single time and rule two reaches its nth.
TEST(FaultScriptTest, TheFirstRuleThatFiresWinsAndEveryMatchingRuleCounts) {
  FaultScript script(json{{"faults",
                           {{{"match", "/p"}, {"times", 1}, {"kind", "status"}, {"status", 503}},
                            {{"match", "/p"}, {"nth", 2}, {"kind", "status"}, {"status", 429}}}}});
  const FaultTarget p{"/p", "", "", false};
  EXPECT_EQ(script.Next(p)->status, 503);
  // The second rule saw the first request too, so this is its second.
  EXPECT_EQ(script.Next(p)->status, 429);
  // Without "times", nth 2 means the second match alone, so the third request passes.
  EXPECT_FALSE(script.Next(p));
  EXPECT_EQ(script.Log(), (std::vector<std::string>{"/p status 503", "/p status 429"}));
}

// Each entry has one flaw: a misspelt kind, a member under the wrong name, no kind, an nth below
// 1, an unknown random kind, or a misspelt random member. A typo in a suite's script must fail
// loudly, or the suite would run without the fault it counts on.
TEST(FaultScriptTest, MalformedScriptsAreRefused) {
  const json bad[] = {
      {{"faults", {{{"match", "/p"}, {"kind", "stal"}}}}},
      {{"faults", {{{"match", "/p"}, {"kind", "status"}, {"retry-after", "1"}}}}},
      {{"faults", {{{"match", "/p"}}}}},
      {{"faults", {{{"match", "/p"}, {"kind", "status"}, {"nth", 0}}}}},
      {{"random_faults", {{"seed", 1}, {"kinds", {"cut_sideways"}}}}},
      {{"random_faults", {{"sead", 1}}}},
  };
  for (const auto& d : bad) EXPECT_ANY_THROW(FaultScript{d}) << d.dump();
}

// Builds 1200 requests, three per round. Each of the 100 deletion IDs comes up four times, which
// exercises the count kept per random key; the listings share seven IDs but differ in their
// detail, and the exchanges are numbered from 1.
std::vector<FaultTarget> campaign() {
  std::vector<FaultTarget> targets;
  for (int i = 0; i < 400; ++i) {
    targets.push_back({"/v3/file/delete", "file-" + std::to_string(i % 100), "", false});
    targets.push_back(
        {"/adrive/v2/file/list", "f" + std::to_string(i % 7), std::to_string(i), false});
    targets.push_back({"/v2/account/token", std::to_string(i + 1), "", true});
  }
  return targets;
}

// Runs the requests through a new script and returns its log sorted, so that two runs compare by
// which faults they gave and not by when.
std::vector<std::string> sortedLog(uint64_t seed, std::vector<FaultTarget> targets) {
  FaultScript script(json{{"random_faults", {{"seed", seed}, {"rate", 0.1}}}});
  for (const auto& t : targets) script.Next(t);
  // Log() returns a const reference; auto makes the copy that can be sorted.
  auto log = script.Log();
  std::sort(log.begin(), log.end());
  return log;
}

TEST(FaultScriptTest, ASeedDrawsTheSameFaultsWhateverTheOrderOfUnrelatedRequests) {
  auto targets = campaign();
  const auto first = sortedLog(7, targets);
  // Requests for different items interleave differently from run to run; those for one
  // item keep their order.
  std::stable_sort(targets.begin(), targets.end(),
                   [](const FaultTarget& a, const FaultTarget& b) { return a.path < b.path; });
  EXPECT_EQ(sortedLog(7, targets), first);
  // Another seed must change the draw, or the equality above would also hold for a script that
  // ignored its seed.
  EXPECT_NE(sortedLog(8, targets), first);
  // About a tenth of 1200 requests, with every default kind among them.
  EXPECT_GT(first.size(), 80u);
  // The expected count is 1200 * 0.1 = 120. The seed is fixed, so the count is the same on each
  // run and the wide bounds only allow for how this seed happens to fall.
  EXPECT_LT(first.size(), 170u);
  for (const char* kind : {"status 503", "status 429", "cut_before", "cut_after", "stall"}) {
    // A log line ends with the fault's name, so the suffix identifies the kind whatever the path
    // and ID.
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const std::string& line) {
      return line.ends_with(kind);
    })) << kind;
  }
}

// With rate 1.0 every request draws a fault, so the test sees only which kinds the exchange rule
// leaves in the draw.
TEST(FaultScriptTest, ExchangesNeverLoseWhatTheServiceDidUnlessAsked) {
  // Three of these would hide a rotation: cut_after, and the status and html faults that act
  // first. That leaves "503" and "trickle" for an exchange.
  const json kinds = {"cut_after", "trickle", "503", json{{"kind", "status"}, {"act", true}},
                      json{{"kind", "html"}, {"act", true}}};
  FaultScript script(json{{"random_faults", {{"seed", 3}, {"rate", 1.0}, {"kinds", kinds}}}});
  std::set<std::string> drawn;
  for (int i = 1; i <= 200; ++i) {
    const auto fault = script.Next({"/v2/account/token", std::to_string(i), "", true});
    ASSERT_TRUE(fault);
    EXPECT_FALSE(fault->HidesWhatWasDone()) << fault->Name();
    drawn.insert(fault->Name());
  }
  // A trickle delivers the rotated token, late.
  EXPECT_EQ(drawn, (std::set<std::string>{"status 503", "trickle"}));
  FaultScript unsafe(json{
      {"random_faults", {{"seed", 3}, {"rate", 1.0}, {"kinds", kinds}, {"exchange_safe", false}}}});
  bool hidden = false;
  for (int i = 1; i <= 50; ++i) {
    const auto fault = unsafe.Next({"/v2/account/token", std::to_string(i), "", true});
    // One hidden rotation among the 50 draws is enough to show that the switch lets such kinds
    // back in.
    hidden = hidden || (fault && fault->HidesWhatWasDone());
  }
  EXPECT_TRUE(hidden);
  // Other requests still draw the kinds that act first.
  bool acted = false;
  // This uses the first script, whose exchange protection is still on: it must apply to targets
  // marked as exchanges and leave deletions alone.
  for (int i = 0; i < 50; ++i) {
    const auto fault = script.Next({"/v3/file/delete", std::to_string(i), "", false});
    acted = acted || (fault && fault->Acts());
  }
  EXPECT_TRUE(acted);
}

// At rate 1.0 a request without a fault can only be one that the kind's "match" excluded.
TEST(FaultScriptTest, ARandomKindThatNamesItsRequestsIsDrawnForThoseOnly) {
  FaultScript script(
      json{{"random_faults",
            {{"rate", 1.0}, {"kinds", {json{{"kind", "html"}, {"match", "/v3/file/delete"}}}}}}});
  EXPECT_FALSE(script.Next({"/adrive/v2/file/list", "f", "", false}));
  const auto fault = script.Next({"/v3/file/delete", "a", "", false});
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->Name(), "html");
}

// The service's clock reads 1,000,000,000 + 100 s, which is 01:48:20, and this goes out as Date.
// Retry-After counts its 30 s from that skewed clock, not from the time passed in, and so reads
// 01:48:50.
TEST(FaultTest, StatusFaultsCarryTheirHeaders) {
  Fault fault;
  fault.status = 429;
  fault.retryAfterIn = 30;
  fault.clockSkew = 100;
  fault.xRetryAfter = 1500;
  fault.delay = std::chrono::milliseconds(700);
  const Reply reply = fault.Spoil(Reply(), 1'000'000'000);
  EXPECT_EQ(reply.status, 429);
  EXPECT_EQ(reply.delay, std::chrono::milliseconds(700));
  const HeaderList expected = {{"Content-Type", "application/json"},
                               {"Retry-After", "Sun, 09 Sep 2001 01:48:50 GMT"},
                               {"x-retry-after", "1500"},
                               {"Date", "Sun, 09 Sep 2001 01:48:20 GMT"}};
  EXPECT_EQ(reply.headers, expected);
  // The fault sets no body, so the reply carries the default JSON error that names the status.
  EXPECT_EQ(json::parse(reply.body)["code"], "TooManyRequests");
}

// An account with one token and the items "a" and "b" in folder "f".
class FaultyAccountTest : public ::testing::Test {
 protected:
  static json description(json faults) {
    auto item = [](const char* id) {
      return json{{"drive_id", "d"}, {"type", "file"}, {"file_id", id}};
    };
    return {{"refresh_token", "r0"},
            {"default_drive_id", "d"},
            {"folders", {{"f", {item("a"), item("b")}}}},
            {"faults", std::move(faults)}};
  }
  static Reply exchange(Account& account, const std::string& refreshToken) {
    return account.Handle(
        "/v2/account/token", "",
        json{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}.dump());
  }
  static Reply remove(Account& account, const std::string& id) {
    return account.Handle("/v3/file/delete", "Bearer " + account.AccessToken(),
                          json{{"drive_id", "d"}, {"file_id", id}}.dump());
  }
};

TEST_F(FaultyAccountTest, CutsLoseTheReplyBeforeOrAfterTheDeletion) {
  Account account(
      description({{{"match", "/v3/file/delete a"}, {"kind", "cut_before"}},
                   {{"match", "/v3/file/delete b"}, {"times", 2}, {"kind", "cut_after"}}}),
      0);
  // The exchange comes first so that remove() has an access token to send. Neither rule matches
  // the exchange, so it succeeds.
  ASSERT_EQ(exchange(account, "r0").status, 200);
  EXPECT_TRUE(remove(account, "a").drop);
  EXPECT_TRUE(remove(account, "b").drop);
  // The cut before acting left "a" in the folder, while "b" went although both replies were lost.
  EXPECT_EQ(account.FileIds("f"), std::vector<std::string>{"a"});
  EXPECT_EQ(account.DeleteCount("a"), 0);
  EXPECT_EQ(account.DeleteCount("b"), 1);
  // A retry of the lost deletion finds nothing, and is not counted as a second one.
  EXPECT_EQ(remove(account, "b").status, 404);
  // The retry still falls within the rule's two times. Handle() is called directly, so its 404 can
  // be read here even though a client would get no reply.
  EXPECT_EQ(account.DeleteCount("b"), 1);
}

TEST_F(FaultyAccountTest, A5xxOrAPageAfterActingHidesADoneDeletionAndAPortalPassesNothingOn) {
  Account account(description({{{"match", "/v3/file/delete a"},
                                {"kind", "status"},
                                {"status", 502},
                                {"act", true},
                                {"times", 1}},
                               {{"match", "/v3/file/delete b"}, {"nth", 1}, {"kind", "html"}}}),
                  0);
  ASSERT_EQ(exchange(account, "r0").status, 200);
  EXPECT_EQ(remove(account, "a").status, 502);
  // The client saw a 502, yet the deletion was done; the next attempt is past the rule's single
  // time and gets the account's own 404.
  EXPECT_EQ(account.DeleteCount("a"), 1);
  EXPECT_EQ(remove(account, "a").status, 404);
  const Reply page = remove(account, "b");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.body.starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(account.DeleteCount("b"), 0);
  // The html rule has nth 1 alone and does not act, so this second attempt finds "b" still there
  // and deletes it.
  EXPECT_EQ(remove(account, "b").status, 204);
  // Only requests that got a fault are logged, so the two plain retries leave no line. The suffix
  // "after acting" tells a replaced reply from a refused request.
  EXPECT_EQ(account.FaultLog(),
            (std::vector<std::string>{"/v3/file/delete a status 502 after acting",
                                      "/v3/file/delete b html"}));
}

// The exchanges are numbered as they arrive, including those whose reply is lost. The second rule
// names no ID, so its nth 2 also counts the first exchange, which another rule answered.
TEST_F(FaultyAccountTest, AnExchangeCutAfterRotatesAndOneCutBeforeDoesNot) {
  Account account(description({{{"match", "/v2/account/token 1"}, {"kind", "cut_before"}},
                               {{"match", "/v2/account/token"}, {"nth", 2}, {"kind", "cut_after"}},
                               {{"match", "/v2/account/token 3"}, {"kind", "stall"}}}),
                  0);
  EXPECT_TRUE(exchange(account, "r0").drop);
  EXPECT_EQ(account.RefreshToken(), "r0");
  EXPECT_TRUE(exchange(account, "r0").drop);
  // Read from the account itself, since the dropped reply kept the new token from the client.
  const std::string rotated = account.RefreshToken();
  EXPECT_NE(rotated, "r0");
  // This stall has no "act", so the service stays silent without rotating anything.
  EXPECT_EQ(exchange(account, "r0").delivery, Delivery::kStall);
  EXPECT_EQ(account.RefreshToken(), rotated);
  // The lost rotation cannot be recovered with the old token.
  EXPECT_EQ(exchange(account, "r0").status, 400);
}

// A plain-HTTP fake answering every request with `reply`, and a raw client of it.
class DeliveryTest : public ::testing::Test {
 protected:
  void Serve(Reply reply) {
    // The handler holds its own copy of the reply. A test that changes its Reply afterwards must
    // call Serve() again for the change to take effect.
    server_.SetHandler([reply](const RecordedRequest&) { return reply; });
  }
  // Sends one request and reads until the server closes or `limit` passes; returns the
  // bytes and how many reads brought them.
  struct Received {
    std::string bytes;
    int reads = 0;
    // True only when recv() returns 0. A timeout, an error or the early stop at a closing brace
    // leaves it false, which is how the tests tell who ended the exchange.
    bool closed = false;
    steady_clock::duration elapsed{};
  };
  Received Exchange(milliseconds limit, bool halfClose = false) {
    const int fd = ConnectLoopback(server_.Port());
    EXPECT_GE(fd, 0);
    const std::string request = "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}";
    EXPECT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // Ends the client's sending side but keeps reading, so the server sees the end of input while
    // the connection can still carry a reply.
    if (halfClose) shutdown(fd, SHUT_WR);
    // Splits milliseconds into seconds and microseconds: 300 becomes 0 s and 300,000 us. The
    // timeout applies to each recv(), so it starts afresh whenever bytes arrive.
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Received got;
    const auto start = steady_clock::now();
    char chunk[4096];
    for (;;) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        got.closed = n == 0;
        break;
      }
      got.bytes.append(chunk, static_cast<std::size_t>(n));
      ++got.reads;
      // The bodies served here hold a single "}", at their end, so the loop can stop there without
      // waiting for the server to close.
      if (got.bytes.ends_with("}")) break;
    }
    got.elapsed = steady_clock::now() - start;
    close(fd);
    return got;
  }

  FakeDrive server_{ServerOptions{0, false, ""}};
};

TEST_F(DeliveryTest, ATrickledReplyArrivesSlowlyButWhole) {
  Reply reply = Reply::Json(std::string(R"({"pad":")") + std::string(60, 'x') + R"("})");
  // Serialised before the delivery is changed, this is the exact text the slow reply must add up
  // to.
  const std::string whole = SerializeReply(reply, true);
  reply.delivery = Delivery::kTrickle;
  reply.trickleBytes = 20;
  reply.trickleGap = milliseconds(40);
  Serve(reply);
  const auto got = Exchange(milliseconds(5000));
  EXPECT_EQ(got.bytes, whole);
  // N bytes in pieces of 20 have (N - 1) / 20 pauses between them: 100 bytes make 5 pieces and 4
  // pauses, 101 bytes make 6 and 5.
  const auto gaps = static_cast<long>((whole.size() - 1) / 20);
  // The clock starts after the request is sent, so the bound gives 20 ms of slack.
  EXPECT_GE(got.elapsed, milliseconds(40 * gaps - 20));
  EXPECT_GT(got.reads, 1);
}

// Whatever the reply's size, it takes the length asked for and never pauses for long.
TEST(FaultTest, ATrickleGivenItsLengthSpreadsAnyReplyOverIt) {
  for (std::size_t bodySize : {0, 500, 5000}) {
    Fault fault;
    fault.kind = FaultKind::kTrickle;
    fault.trickleBytes = 10;
    fault.trickleOver = milliseconds(4000);
    const Reply reply = fault.Spoil(Reply::Json(std::string(bodySize, ' ')), 0);
    const std::size_t size = SerializeReply(reply, true).size();
    // Rounds up, so a last short piece counts: 95 bytes in tens make 10 pieces with 9 gaps between
    // them.
    const std::size_t pieces = (size + reply.trickleBytes - 1) / reply.trickleBytes;
    EXPECT_EQ(reply.delivery, Delivery::kTrickle) << bodySize;
    // The requested piece size is an upper limit. With gaps of at most 200 ms, 4000 ms needs about
    // 20 of them, so a reply too short for that must be cut into smaller pieces.
    EXPECT_LE(reply.trickleBytes, 10u) << bodySize;
    EXPECT_LE(reply.trickleGap, milliseconds(200)) << bodySize;
    // Gaps are whole milliseconds, and any rounding is multiplied by their number, hence the
    // tolerance. The length is computed rather than waited for.
    EXPECT_NEAR(static_cast<double>(reply.trickleGap.count()) * static_cast<double>(pieces - 1),
                4000.0, 200.0)
        << bodySize;
  }
}

TEST_F(DeliveryTest, AStallSendsNothingUntilItsLimitTheClientOrTheStop) {
  Reply reply = Reply::Json("{}");
  reply.delivery = Delivery::kStall;
  reply.stallFor = milliseconds(300);
  Serve(reply);
  auto got = Exchange(milliseconds(5000));
  EXPECT_EQ(got.bytes, "");
  // The server closed at its 300 ms limit, well before the client's 5 s timeout.
  EXPECT_TRUE(got.closed);
  EXPECT_GE(got.elapsed, milliseconds(250));

  reply.stallFor = milliseconds(0);
  Serve(reply);
  // Without a limit the client's own timeout ends it...
  got = Exchange(milliseconds(300));
  EXPECT_EQ(got.bytes, "");
  // Here recv() timed out while the server still held the connection open.
  EXPECT_FALSE(got.closed);
  // ...and a client that hangs up its side is let go at once.
  got = Exchange(milliseconds(3000), true);
  EXPECT_TRUE(got.closed);
  EXPECT_LT(got.elapsed, milliseconds(1000));

  // A stall in progress does not hold up the server's stop.
  std::thread client([&] { got = Exchange(milliseconds(10000)); });
  // Gives the client time to connect and the stall time to begin before the server is stopped.
  std::this_thread::sleep_for(milliseconds(200));
  const auto stopping = steady_clock::now();
  server_.Stop();
  EXPECT_LT(steady_clock::now() - stopping, milliseconds(1000));
  client.join();
  EXPECT_EQ(got.bytes, "");
  EXPECT_TRUE(got.closed);
}

}  // namespace
}  // namespace fake_drive
