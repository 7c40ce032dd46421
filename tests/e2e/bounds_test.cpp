// Replies too large or too deep to take in: the run stops with a fatal stop, quickly and
// in bounded memory, and the token file stays as it was. A large reply that is within
// the bounds is still read whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kTokenPath = "/v2/account/token";

// A token exchange reply that would sign in, were it not for what surrounds it.
const std::string kSignInReply =
    R"({"token_type":"Bearer","access_token":"bomb-access","refresh_token":"bomb-refresh"})";

fake_drive::Reply gzipped(std::string body) {
  fake_drive::Reply reply = fake_drive::Reply::Json(std::move(body));
  reply.headers.push_back({"Content-Encoding", "gzip"});
  return reply;
}

TEST(Bounds, GzipBombInTheTokenExchangeStopsTheRunAndKeepsTheToken) {
  Harness h(SampleAccount(json::object()), kToken);
  // 2 GiB of blanks around the reply once decompressed, about 2 MB on the wire.
  constexpr std::size_t kHalf = std::size_t{1} << 30;
  const std::string bomb = fake_drive::GzipPadded(kSignInReply, kHalf, kHalf);
  h.Server().Enqueue(kTokenPath, gzipped(bomb));

  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "Read config...\nAuth...\n");
  EXPECT_THAT(r.err, StartsWith("panic: Post \"" + h.Server().BaseUrl() + kTokenPath +
                                "\": reply body larger than 64 MiB\n"));
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer the binary's shadow memory and quarantine decide the figure.
  EXPECT_LT(r.peakRssKb, 300 * 1024);
#endif
  // A figure to watch, not a test: the run should end well within 5 seconds.
  std::printf("gzip bomb of %zu bytes: stopped after %.2f s, peak resident set %ld KiB\n",
              bomb.size(), std::chrono::duration<double>(r.elapsed).count(), r.peakRssKb);
}

TEST(Bounds, LargeListingWithinTheBoundsIsReadWhole) {
  // 100 items with names of 20,000 characters: a listing page of about 2 MB.
  json items = json::array();
  for (int i = 0; i < 100; ++i) {
    const std::string name = std::to_string(i) + std::string(20'000, 'n');
    Item item = Item("id" + std::to_string(i)).Name(name);
    items.push_back(i == 99 ? item.AgeDays(30) : item.AgeHours(1));
  }
  Harness h(SampleAccount({{"f1", items}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");

  auto r = h.Run({"-days", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\t99" + std::string(20'000, 'n') + "\n"));
  EXPECT_THAT(r.out, HasSubstr("Done!\n"));
  EXPECT_EQ(h.Account().FileIds("f1").size(), 99u);
  std::printf("listing page of about 2 MB: %.2f s, peak resident set %ld KiB\n",
              std::chrono::duration<double>(r.elapsed).count(), r.peakRssKb);
}

// The nesting sits in a member no record reads, so only the reader's depth limit, not a
// type check, can stop it.
TEST(Bounds, MillionNestedArraysInAReplyStopTheRunAndKeepTheToken) {
  Harness h(SampleAccount(json::object()), kToken);
  constexpr std::size_t kDepth = 1'000'000;
  std::string reply = R"({"unread":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "," +
                      kSignInReply.substr(1);
  h.Server().Enqueue(kTokenPath, fake_drive::Reply::Json(std::move(reply)));

  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "Read config...\nAuth...\n");
  EXPECT_THAT(r.err, StartsWith("panic: "));
  EXPECT_THAT(r.err, HasSubstr("exceeded max depth"));
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
}

}  // namespace
}  // namespace e2e
