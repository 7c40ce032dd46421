/*
 * Checks the drive client from the outside: each test queues scripted replies on an in-memory
 * wire, calls public operations, and then reads what was sent, stored, warned of or reported as a
 * retry. Replies are taken in the order they were queued, so a renewal's reply must be queued
 * before the reply to the call that sets it off. Time is a fake clock, moved by the tests and by
 * the client's own pacing waits, which lets the tests assert exact start times. The fixtures add a
 * temporary directory for the token file and a sign-in whose access token has a chosen life.
 */
#include "drive/client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/atomic_write.h"
#include "support/fake_clock.h"
#include "support/memory_transport.h"
#include "support/temp_dir.h"

namespace drive {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A client on the in-memory wire and a fake clock. The refresh tokens it asks to store
// go to `stored` and, with a `tokenPath`, to that file as a run stores them; its warnings
// go to `warnings`. The tokens it holds are seen only as a run would see them: stored, and
// in the Authorization header of what it sends.
struct Harness {
  // The wire, the clock and the records below are declared before `client` because members are
  // built in declaration order and destroyed in reverse. The client holds references to the first
  // two, and its callbacks write to the others, so all of them must outlive it.
  std::shared_ptr<http::MemoryTransport> wire = std::make_shared<http::MemoryTransport>();
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::vector<std::string> warnings;
  std::vector<std::string> stored;
  std::vector<std::string> retried;  // "request error"
  // Read through the `stopping` callback at the moment the client asks, so a test can sign in
  // first and flip it afterwards.
  bool stopping = false;
  DriveClient client;

  // The callbacks capture `this`, so a harness has to stay where it was built; the client's
  // deleted copy constructor already keeps it from being copied. With `retries` at 0 the first
  // failure is final, which lets one queued reply decide a call.
  explicit Harness(std::string tokenPath = "")
      : client(*wire, *clock,
               ClientOptions{.addresses = {"https://api.test", "https://user.test"},
                             .storeToken =
                                 [this, path = std::move(tokenPath)](std::string_view token) {
                                   // Recorded before the file is written, so `stored` shows what
                                   // the client asked to have stored even when the write then
                                   // fails.
                                   stored.emplace_back(token);
                                   return path.empty() ? base::Status()
                                                       : base::StoreFile(path, token);
                                 },
                             .warn = [this](std::string_view text) { warnings.emplace_back(text); },
                             .retries = 0,
                             .retrying = {},
                             .random = {},
                             .retried =
                                 [this](const ClientOptions::Retry& retry) {
                                   // Joined into a string of its own because `error` is a view,
                                   // which need not stay valid once the callback returns. A
                                   // refused user lookup reads "user 401 Unauthorized".
                                   retried.push_back(std::string(RequestName(retry.request)) + " " +
                                                     std::string(retry.error));
                                 },
                             .stopping = [this] { return stopping; }}) {}
};

// The value of the first header whose name matches exactly, case included. An absent header gives
// nullopt, which the token exchange tests need in order to tell "no Authorization sent" from one
// sent with an empty token.
std::optional<std::string> header(const http::Request& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return std::nullopt;
}

// A listing reply with `items` entries: page(2, "m1") gives
// {"items":[{"file_id":"f0"},{"file_id":"f1"}],"next_marker":"m1"}. The ids start again at f0 on
// each page, so a listing of several pages holds duplicates and the tests compare counts, not ids.
// The marker goes in unescaped and must hold nothing that JSON would need escaped.
std::string page(int items, std::string_view nextMarker) {
  std::string body = "{\"items\":[";
  for (int i = 0; i < items; ++i) {
    if (i) body += ',';
    body += "{\"file_id\":\"f" + std::to_string(i) + "\"}";
  }
  return body + "],\"next_marker\":\"" + std::string(nextMarker) + "\"}";
}

// The whole listing as the visitor saw it, and how it ended.
std::pair<std::vector<std::optional<File>>, Status> listAll(DriveClient& client,
                                                            GetFileListReq& req) {
  std::vector<std::optional<File>> items;
  auto status =
      client.GetFileList(req, [&](std::vector<std::optional<File>>& page, int64_t, int64_t) {
        // Appends page by page, so when a later page fails `items` still holds the pages visited
        // before it.
        items.insert(items.end(), page.begin(), page.end());
      });
  return {std::move(items), status};
}

// Every operation goes through the one request path; these look at it through the
// operations that use each of its options.
TEST(Post, SendsTheRecordAsJsonWithTheBearerHeader) {
  // A deletion serves here because its record has two strings to encode and its address takes the
  // access token.
  Harness h;
  // Before sign-in the header still goes out, with an empty token.
  h.wire->Reply(204, "204 No Content", "");
  ASSERT_TRUE(h.client.DeleteFile({"d<1>", "a&b"}).has_value());
  auto sent = h.wire->Requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://api.test/v3/file/delete");
  EXPECT_EQ(sent.body, R"({"drive_id":"d\u003c1\u003e","file_id":"a\u0026b"})");
  EXPECT_EQ(header(sent, "Content-Type"), "application/json");
  EXPECT_EQ(header(sent, "Authorization"), "Bearer ");
}

TEST(Post, NoRequestValueSendsNullAndAReplyIsDecoded) {
  struct Case {
    const char* reply;
    // A reply of "null" decodes without an error and leaves the record at its defaults, hence the
    // empty id.
    const char* userId;
  } cases[] = {{R"({"user_id":"u-1"})", "u-1"}, {"null", ""}};
  for (const auto& c : cases) {
    Harness h;
    h.wire->ReplyOk(c.reply);
    auto user = h.client.GetUser();
    ASSERT_TRUE(user.has_value()) << c.reply;
    EXPECT_EQ(user->UserId, c.userId) << c.reply;
    // The lookup goes to the second of the two service addresses; the other operations tested here
    // go to the first.
    EXPECT_EQ(h.wire->Requests().at(0).url, "https://user.test/v2/user/get");
    EXPECT_EQ(h.wire->Requests().at(0).body, "null");
  }
}

// A user lookup takes a 200 alone, so the 204 that a deletion would accept is a failure here. For
// a refused status the error is the status text as received, custom reason included; for a 200
// with a bad body it is the JSON decoder's message.
TEST(Post, StatusAbove200AndBadBodiesFail) {
  struct Case {
    const char* name;
    int status;
    const char* statusText;
    const char* body;
    const char* error;
  } cases[] = {
      {"no content", 204, "204 No Content", "", "204 No Content"},
      {"custom reason", 403, "403 not yours", "{}", "403 not yours"},
      {"unfollowed redirect", 302, "302 Found", "", "302 Found"},
      {"empty body", 200, "200 OK", "", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.wire->Reply(c.status, c.statusText, c.body);
    auto s = h.client.GetUser();
    ASSERT_FALSE(s.has_value()) << c.name;
    EXPECT_EQ(s.error().error.text, c.error) << c.name;
  }
}

TEST(Post, TransportFailureNamesMethodAndAddress) {
  Harness h;
  h.wire->Fail("connection refused");
  auto s = h.client.GetUser();
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().error.text, "Post \"https://user.test/v2/user/get\": connection refused");
}

TEST(Post, RequestsStartOneSecondApart) {
  Harness h;
  std::vector<base::Clock::Duration> starts;
  auto origin = h.clock->Now();
  for (int i = 0; i < 3; ++i) {
    h.wire->Handle([&](const http::Request&) -> base::Result<http::Response> {
      // Taken inside the handler, so it is the moment the request reaches the wire, after any
      // pacing wait, and not the moment the call was made.
      starts.push_back(h.clock->Now() - origin);
      return http::Response{200, "200 OK", {}, "{}"};
    });
  }
  ASSERT_TRUE(h.client.GetUser().has_value());
  ASSERT_TRUE(h.client.GetUser().has_value());
  // The second request went out at 1 s, so this brings the clock to 6 s. More than a second has
  // then passed since the last request, and the third goes out with no wait; idle time does not
  // add up to a later burst.
  h.clock->Advance(5s);
  ASSERT_TRUE(h.client.GetUser().has_value());
  EXPECT_EQ(starts, (std::vector<base::Clock::Duration>{0s, 1s, 6s}));
}

// A page of fewer than 100 items ends the listing even when it carries a marker: seven items with
// "m1" make one request. A full page goes on only while its marker is not empty, so 100, 100 and 3
// items take three requests and give 203.
TEST(GetFileList, FollowsPagesUntilAnEmptyMarkerOrAShortPage) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    size_t requests;
    size_t items;
  } cases[] = {
      {"empty folder", {page(0, "")}, 1, 0},
      {"full page then empty marker", {page(100, "")}, 1, 100},
      {"short page with a marker", {page(7, "m1")}, 1, 7},
      {"full pages with markers", {page(100, "m1"), page(100, "m2"), page(3, "")}, 3, 203},
  };
  for (const auto& c : cases) {
    Harness h;
    for (const auto& p : c.pages) h.wire->ReplyOk(p);
    // The marker starts empty and the limit at 0; the client fills in the limit itself, as the
    // request bodies in the next test show.
    GetFileListReq req{"drive", "folder", "", 0};
    auto [files, status] = listAll(h.client, req);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(h.wire->Requests().size(), c.requests) << c.name;
    EXPECT_EQ(files.size(), c.items) << c.name;
  }
}

TEST(GetFileList, SendsMarkersInOrderAndKeepsPagesBeforeAFailure) {
  Harness h;
  h.wire->ReplyOk(page(100, "m1"));
  h.wire->ReplyOk(page(100, "m2"));
  h.wire->Reply(500, "500 Internal Server Error", "");
  GetFileListReq req{"drive", "folder", "", 0};
  auto [files, status] = listAll(h.client, req);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().error.text, "500 Internal Server Error");
  EXPECT_EQ(files.size(), 200u);
  auto sent = h.wire->Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].url, "https://api.test/adrive/v2/file/list");
  // The first page's marker is sent as an empty string, not left out.
  EXPECT_EQ(sent[0].body,
            R"({"drive_id":"drive","parent_file_id":"folder","marker":"","limit":100})");
  EXPECT_EQ(sent[2].body,
            R"({"drive_id":"drive","parent_file_id":"folder","marker":"m2","limit":100})");
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer ");
  // The request keeps the marker of the page that failed, not that of the last page that arrived.
  EXPECT_EQ(req.Marker, "m2");
}

TEST(GetFileList, TellsThePagesAndItemsSoFarAfterEachPage) {
  Harness h;
  h.wire->ReplyOk(page(100, "m1"));
  h.wire->ReplyOk(page(100, "m2"));
  h.wire->ReplyOk(page(3, ""));
  GetFileListReq req{"drive", "folder", "", 0};
  std::vector<std::pair<int64_t, int64_t>> told;
  auto status = h.client.GetFileList(req, [&](std::vector<std::optional<File>>&, int64_t pages,
                                              int64_t items) { told.emplace_back(pages, items); });
  ASSERT_TRUE(status.has_value());
  // Both numbers are running totals that already include the page being visited, so the last pair
  // is the whole listing: 3 pages, 203 items.
  EXPECT_EQ(told, (std::vector<std::pair<int64_t, int64_t>>{{1, 100}, {2, 200}, {3, 203}}));
}

// Without retries: the first answer decides. A 2xx is the service's only when its body
// is what the service sends (nothing, or JSON of any shape).
TEST(DeleteFile, AnyTwoHundredWithAnEmptyOrJsonBodyIsDoneOthersFail) {
  // The two text bodies fail at different columns because "<" can begin no JSON value, while the
  // "n" of "not json" could begin null and goes wrong at the second character. A 404 fails here
  // because no earlier try of the call could have removed the item.
  struct Case {
    const char* name;
    int status;
    const char* statusText;
    const char* body;
    const char* error;  // null: done
  } cases[] = {
      {"200 with the record", 200, "200 OK", R"({"drive_id":"d","file_id":"f"})", nullptr},
      {"202 with a task", 202, "202 Accepted", R"({"async_task_id":"t"})", nullptr},
      {"204", 204, "204 No Content", "", nullptr},
      {"200 with blanks", 200, "200 OK", " \r\n", nullptr},
      {"200 with JSON of another shape", 200, "200 OK", "[1]", nullptr},
      {"200 with a portal's page", 200, "200 OK", "<html><body>Sign in</body></html>",
       "invalid JSON at line 1, column 1: expected a value"},
      {"202 with text", 202, "202 Accepted", "not json",
       "invalid JSON at line 1, column 2: invalid literal"},
      {"200 cut short", 200, "200 OK", R"({"drive_id":)", "unexpected end of JSON input"},
      {"404 on the first try", 404, "404 Not Found", "{}", "404 Not Found"},
      {"500", 500, "500 Internal Server Error", "", "500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.wire->Reply(c.status, c.statusText, c.body);
    auto s = h.client.DeleteFile(FileRef{"d", "f"});
    ASSERT_EQ(s.has_value(), c.error == nullptr) << c.name;
    if (c.error) {
      EXPECT_EQ(s.error().error.text, c.error) << c.name;
      EXPECT_FALSE(s.error().stopsRun) << c.name;
    } else {
      // The item counts as gone on a retry only after a later try's 404, and these calls have a
      // single try.
      EXPECT_FALSE(s->goneOnRetry) << c.name;
    }
    EXPECT_EQ(h.wire->Requests().size(), 1u) << c.name;
    EXPECT_EQ(h.wire->Requests().at(0).url, "https://api.test/v3/file/delete");
    EXPECT_EQ(h.wire->Requests().at(0).body, R"({"drive_id":"d","file_id":"f"})");
  }
}

TEST(SignIn, TakesBothTokensButKeepsTheOldRefreshTokenWhenNoneComes) {
  Harness h;
  h.wire->ReplyOk(R"({"access_token":"A1","refresh_token":"R1"})");
  ASSERT_TRUE(h.client.SignIn("old").has_value());
  EXPECT_EQ(h.wire->Requests().at(0).url, "https://api.test/v2/account/token");
  EXPECT_EQ(h.wire->Requests().at(0).body,
            R"({"grant_type":"refresh_token","refresh_token":"old"})");
  // The exchange carries its credential in the body, so it must go out with no Authorization
  // header at all, not with an empty one.
  EXPECT_EQ(header(h.wire->Requests().at(0), "Authorization"), std::nullopt);
  EXPECT_EQ(h.stored, std::vector<std::string>{"R1"});
  // The access token the next call carries.
  auto bearer = [&h] {
    // Queues its own reply and makes a real call, since the token held can be seen only in a sent
    // header. Each use therefore adds one request, and `back()` is that request as long as no
    // renewal is due.
    h.wire->ReplyOk("{}");
    EXPECT_TRUE(h.client.GetUser().has_value());
    return header(h.wire->Requests().back(), "Authorization");
  };
  EXPECT_EQ(bearer(), "Bearer A1");

  // A missing refresh token and an empty one are treated alike: the new access token is taken,
  // nothing is stored, and one warning is given. That makes two warnings over the loop, and
  // `stored` still holds just R1.
  for (const char* reply :
       {R"({"access_token":"A2"})", R"({"access_token":"A2","refresh_token":""})"}) {
    h.wire->ReplyOk(reply);
    ASSERT_TRUE(h.client.SignIn("R1").has_value());
    EXPECT_EQ(bearer(), "Bearer A2") << reply;
  }
  EXPECT_EQ(h.stored, std::vector<std::string>{"R1"});
  EXPECT_EQ(h.warnings,
            std::vector<std::string>(
                2, "the sign-in reply carried no new refresh token; the stored one was kept"));

  h.wire->Reply(400, "400 Bad Request", "{}");
  EXPECT_FALSE(h.client.SignIn("R1").has_value());
  // A refused exchange must leave the held access token as it was, so the next call still carries
  // A2.
  EXPECT_EQ(bearer(), "Bearer A2");
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and no
// token file left by another.
class ConfigDir : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& content) { dir.Write(name, content); }
  std::string tokenPath() const { return dir.PathOf("mytoken.txt"); }
  // Empty for a file that is not there.
  std::string read(const std::string& name) { return dir.Read(name).value_or(""); }
  support::TempDir dir;
};

// A refusal carries the service's own account (never a token it echoed) as a detail of its
// error, and a refused sign-in the hint after it, in the order a fatal stop prints them. A
// refused renewal keeps the account and stops the run; a call that got no reply has no
// account and was not answered.
TEST(SignIn, ARefusalCarriesTheServicesAccountThenTheHint) {
  using Details = std::vector<base::Error::Detail>;
  // The message repeats the refresh token "old" on purpose. The detail must come out as "bad ***",
  // with the code put before it and a colon between them.
  const std::string said = R"({"code":"InvalidParameter.RefreshToken","message":"bad old"})";
  {
    Harness h;
    h.wire->Reply(400, "400 Bad Request", said);
    auto refused = h.client.SignIn("old");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().answered);
    EXPECT_FALSE(refused.error().stopsRun);
    EXPECT_EQ(refused.error().error.details,
              (Details{{"service", "InvalidParameter.RefreshToken: bad ***"},
                       {"hint", "the service refused the refresh token in " +
                                    std::string(config::kTokenFile) +
                                    "; sign in again and store the new one there"}}));
  }
  {
    Harness h;
    // The reply hands back "old" as the new refresh token, so that the same refusal body again
    // echoes the token in use. With 60 s of life and 50 s passed, the next call has to renew
    // first.
    h.wire->ReplyOk(R"({"access_token":"A1","refresh_token":"old","expires_in":60})");
    ASSERT_TRUE(h.client.SignIn("r0").has_value());
    h.clock->Advance(50s);
    h.wire->Reply(400, "400 Bad Request", said);
    auto user = h.client.GetUser();
    ASSERT_FALSE(user.has_value());
    // The same 400 that left `stopsRun` false at sign-in sets it in a renewal, and the detail then
    // comes without the hint.
    EXPECT_TRUE(user.error().stopsRun);
    EXPECT_EQ(user.error().error.details,
              (Details{{"service", "InvalidParameter.RefreshToken: bad ***"}}));
  }
  {
    Harness h;
    h.wire->Fail("connection reset");
    auto lost = h.client.SignIn("old");
    ASSERT_FALSE(lost.has_value());
    EXPECT_FALSE(lost.error().answered);
    EXPECT_TRUE(lost.error().error.details.empty());
  }
}

TEST_F(ConfigDir, SignInStoresTheNewTokenBeforeTheNextRequest) {
  Harness h(tokenPath());
  h.wire->ReplyOk(R"({"access_token":"A","refresh_token":"new-token"})");
  std::string storedAtLookup;
  h.wire->Handle([&](const http::Request&) -> base::Result<http::Response> {
    // Read while the lookup is on the wire. Reading the file after both calls would not show
    // whether the token was stored before the lookup was sent.
    storedAtLookup = read("mytoken.txt");
    return http::Response{200, "200 OK", {}, R"({"resource_drive_id":"resource"})"};
  });
  ASSERT_TRUE(h.client.SignIn("old-token").has_value());
  auto user = h.client.GetUser();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(storedAtLookup, "new-token");
  EXPECT_EQ(h.wire->Requests().at(0).body,
            R"({"grant_type":"refresh_token","refresh_token":"old-token"})");
  EXPECT_EQ(header(h.wire->Requests().at(1), "Authorization"), "Bearer A");
  EXPECT_TRUE(h.warnings.empty());
}

TEST(ChooseDrive, TheDefaultDriveOnlyWhenChosen) {
  GetSelfUserResp user;
  user.DefaultDriveId = "default";
  user.ResourceDriveId = "resource";
  EXPECT_EQ(ChooseDrive(user, true), "default");
  EXPECT_EQ(ChooseDrive(user, false), "resource");
}

TEST_F(ConfigDir, SignInOverwritesTheTokenInPlaceWhenNoSiblingFileCanBeMade) {
  // A token file the user may write, in a directory they may not: the atomic rename is
  // impossible, but the new token must still be stored. Root may write anywhere, so the
  // run drops to an unprivileged user for the test.
  constexpr uid_t kNobody = 65534;
  write("mytoken.txt", "old-token");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((dir / "mytoken.txt").c_str(), kNobody, kNobody), 0);
  }
  // The file stays writable to its owner while the directory, at 0555, lets its owner create
  // nothing in it. The file must therefore be written and handed over before the modes change.
  ASSERT_EQ(::chmod((dir / "mytoken.txt").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  // The drop to another user happens in a child process because the test process could not take
  // its privileges back for the tests that follow. The result comes back as the exit status: 0 for
  // a sign-in without warnings, 1 for anything else, 3 when the setup itself failed.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id has been dropped, the process may no longer change
    // its group. Leaving through _exit runs no destructors or exit handlers, so the child does not
    // tear down the fixture it shares with the parent.
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(3);
    Harness h(tokenPath());
    h.wire->ReplyOk(R"({"access_token":"A","refresh_token":"new-token"})");
    const bool signedIn = h.client.SignIn("old-token").has_value();
    ::_exit(signedIn && h.warnings.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(dir.Path().c_str(), 0755);
  // WIFEXITED comes first because WEXITSTATUS means something only for a child that exited by
  // itself; one killed by a signal fails the check as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read("mytoken.txt"), "new-token");
}

// Renewal: the client signed in at the fake clock's start with an access token that lives
// `expiresIn` seconds, then time passes.
class Renewal : public ConfigDir {
 protected:
  // `expiresIn` is raw JSON text spliced in before the closing brace, leading comma included, such
  // as ,"expires_in":60; an empty string leaves the member out. The harness must have been built
  // with tokenPath(), as the check reads the stored file.
  void signIn(Harness& h, std::string expiresIn) {
    h.wire->ReplyOk(R"({"access_token":"A1","refresh_token":"R1")" + expiresIn + "}");
    ASSERT_TRUE(h.client.SignIn("R0").has_value());
    ASSERT_EQ(read("mytoken.txt"), "R1");
  }
  // The addresses in sending order; the sign-in's exchange is the first of them.
  static std::vector<std::string> urls(Harness& h) {
    std::vector<std::string> sent;
    for (const auto& r : h.wire->Requests()) sent.push_back(r.url);
    return sent;
  }
  static constexpr const char* kExchange = "https://api.test/v2/account/token";
  static constexpr const char* kUser = "https://user.test/v2/user/get";
};

TEST_F(Renewal, TheMarginRuleDecidesWhetherARequestRenewsFirst) {
  // The cases fit a margin of a quarter of the token's life, capped at five minutes: 7200 s gives
  // 300 s, 480 s gives 120 s. The comparison is strict, so exactly 300 s left does not renew and
  // 299 s does. Without a positive `expires_in` no lapse is known, and even a year later the token
  // is sent as it is.
  struct Case {
    const char* name;
    const char* expiresIn;  // the member as the reply writes it, or nothing
    base::Clock::Duration elapsed;
    bool renews;
  } cases[] = {
      {"two hours, 5 min 1 s left", R"(,"expires_in":7200)", 6899s, false},
      {"two hours, exactly 5 min left", R"(,"expires_in":7200)", 6900s, false},
      {"two hours, 4 min 59 s left", R"(,"expires_in":7200)", 6901s, true},
      {"eight minutes, 2 min 1 s left", R"(,"expires_in":480)", 359s, false},
      {"eight minutes, 1 min 59 s left", R"(,"expires_in":480)", 361s, true},
      {"lapsed", R"(,"expires_in":60)", 61s, true},
      {"no expires_in", "", 24h * 365, false},
      {"zero", R"(,"expires_in":0)", 24h * 365, false},
      {"negative", R"(,"expires_in":-60)", 24h * 365, false},
  };
  for (const auto& c : cases) {
    Harness h(tokenPath());
    signIn(h, c.expiresIn);
    h.clock->Advance(c.elapsed);
    // Queued ahead of the call's own reply, as the renewal goes out first and takes the first
    // reply in the queue.
    if (c.renews) h.wire->ReplyOk(R"({"access_token":"A2","refresh_token":"R2"})");
    h.wire->ReplyOk("{}");
    ASSERT_TRUE(h.client.GetUser().has_value()) << c.name;
    auto sent = h.wire->Requests();
    if (c.renews) {
      EXPECT_EQ(urls(h), (std::vector<std::string>{kExchange, kExchange, kUser})) << c.name;
      EXPECT_EQ(header(sent.back(), "Authorization"), "Bearer A2") << c.name;
      EXPECT_EQ(read("mytoken.txt"), "R2") << c.name;
    } else {
      EXPECT_EQ(urls(h), (std::vector<std::string>{kExchange, kUser})) << c.name;
      EXPECT_EQ(header(sent.back(), "Authorization"), "Bearer A1") << c.name;
      EXPECT_EQ(read("mytoken.txt"), "R1") << c.name;
    }
  }
}

// The service counts a token's life from no earlier than it received the exchange, so
// the client counts from when it sent it: a slow reply shortens the life left.
TEST_F(Renewal, TheLifeCountsFromWhenTheExchangeWasSent) {
  // With 60 s of life the margin is 15 s, so 44 s after sending leaves 16 s and 46 s leaves 14 s.
  // The last case settles the rule: counted from the reply's arrival, the token would be 30 s old
  // with 30 s left, and nothing would be renewed.
  struct Case {
    const char* name;
    base::Clock::Duration replyTakes;
    base::Clock::Duration sinceSent;  // when the next call is made
    bool renews;
  } cases[] = {
      {"a quick reply, 44 s in", 0s, 44s, false},
      {"a quick reply, 46 s in", 0s, 46s, true},
      {"a reply of 16 s, 44 s after sending", 16s, 44s, false},
      {"a reply of 16 s, 46 s after sending", 16s, 46s, true},
  };
  for (const auto& c : cases) {
    Harness h(tokenPath());
    // The first request has no pacing wait before it, so this is also the moment the exchange is
    // sent.
    const auto sent = h.clock->Now();
    h.wire->Handle([&](const http::Request&) -> base::Result<http::Response> {
      h.clock->Advance(c.replyTakes);
      return http::Response{
          200, "200 OK", {}, R"({"access_token":"A1","refresh_token":"R1","expires_in":60})"};
    });
    ASSERT_TRUE(h.client.SignIn("R0").has_value()) << c.name;
    // Sleeps to an absolute time, so the seconds the reply took are part of `sinceSent` and are
    // not added to it.
    h.clock->SleepUntil(sent + c.sinceSent);
    if (c.renews) h.wire->ReplyOk(R"({"access_token":"A2","refresh_token":"R2"})");
    h.wire->ReplyOk("{}");
    ASSERT_TRUE(h.client.GetUser().has_value()) << c.name;
    EXPECT_EQ(urls(h).size(), c.renews ? 3u : 2u) << c.name;
    EXPECT_EQ(header(h.wire->Requests().back(), "Authorization"),
              c.renews ? "Bearer A2" : "Bearer A1")
        << c.name;
  }
}

// A renewal whose reply took so long that the new token is already close to its lapse
// does not send it: the call fails for a passing reason, and the next call renews again.
TEST_F(Renewal, ATokenThatArrivesCloseToItsLapseIsNotSent) {
  Harness h(tokenPath());
  signIn(h, R"(,"expires_in":60)");
  h.clock->Advance(50s);
  h.wire->Handle([&](const http::Request&) -> base::Result<http::Response> {
    // The renewal is sent at 50 s and answered at 100 s. A2 lives from the sending, so it lapses
    // at 110 s; the 10 s left are inside its 15 s margin.
    h.clock->Advance(50s);
    return http::Response{
        200, "200 OK", {}, R"({"access_token":"A2","refresh_token":"R2","expires_in":60})"};
  });
  auto user = h.client.GetUser();
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().error.passing, base::Error::Passing::kYes);
  EXPECT_EQ(urls(h), (std::vector<std::string>{kExchange, kExchange}));
  // R2 is stored although A2 was never used: the exchange itself succeeded, and the next renewal
  // sends R2.
  EXPECT_EQ(read("mytoken.txt"), "R2");

  h.wire->ReplyOk(R"({"access_token":"A3","refresh_token":"R3","expires_in":60})");
  h.wire->ReplyOk("{}");
  ASSERT_TRUE(h.client.GetUser().has_value());
  EXPECT_EQ(h.wire->Requests().at(2).body,
            R"({"grant_type":"refresh_token","refresh_token":"R2"})");
  EXPECT_EQ(header(h.wire->Requests().back(), "Authorization"), "Bearer A3");
}

TEST_F(Renewal, IsPacedLikeAnyRequestStoredAtOnceAndSilent) {
  Harness h(tokenPath());
  // A life of 400 s has a margin of 100 s, so at 350 s, with 50 s left, the deletion must renew
  // first.
  signIn(h, R"(,"expires_in":400)");
  const auto signedIn = h.clock->Now();
  h.clock->Advance(350s);
  std::vector<base::Clock::Duration> starts;
  std::string storedAtDeletion;
  h.wire->Handle([&](const http::Request&) -> base::Result<http::Response> {
    starts.push_back(h.clock->Now() - signedIn);
    return http::Response{
        200, "200 OK", {}, R"({"access_token":"A2","refresh_token":"R2","expires_in":400})"};
  });
  h.wire->Handle([&](const http::Request&) -> base::Result<http::Response> {
    starts.push_back(h.clock->Now() - signedIn);
    // Read while the deletion is being answered, which shows that the renewed token reached the
    // file before the deletion was sent.
    storedAtDeletion = read("mytoken.txt");
    return http::Response{204, "204 No Content", {}, ""};
  });
  h.wire->ReplyOk("{}");
  testing::internal::CaptureStdout();
  auto deleted = h.client.DeleteFile(FileRef{"d", "f"});
  // The renewed token is good for another 400 s: the next call goes straight out.
  auto user = h.client.GetUser();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(deleted.has_value());
  ASSERT_TRUE(user.has_value());
  EXPECT_TRUE(h.warnings.empty());

  auto sent = h.wire->Requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].url, kExchange);
  EXPECT_EQ(sent[1].body, R"({"grant_type":"refresh_token","refresh_token":"R1"})");
  EXPECT_EQ(header(sent[1], "Authorization"), std::nullopt);
  EXPECT_EQ(header(sent[2], "Authorization"), "Bearer A2");
  EXPECT_EQ(header(sent[3], "Authorization"), "Bearer A2");
  // The renewal takes its own turn; the deletion waits a second after it.
  EXPECT_EQ(starts, (std::vector<base::Clock::Duration>{350s, 351s}));
  EXPECT_EQ(storedAtDeletion, "R2");
  EXPECT_EQ(h.stored, (std::vector<std::string>{"R1", "R2"}));
}

TEST_F(Renewal, AFailedRenewalIsTheFailureOfTheCallThatNeededItAndTheNextCallTriesAgain) {
  Harness h(tokenPath());
  signIn(h, R"(,"expires_in":400)");
  h.clock->Advance(390s);
  h.wire->Reply(503, "503 Service Unavailable", "{}");
  auto deleted = h.client.DeleteFile(FileRef{"d", "f"});
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().error.text, "503 Service Unavailable");
  // A 503 is a passing failure and not a refusal of the token, so the run may go on and the next
  // call tries the renewal again.
  EXPECT_FALSE(deleted.error().stopsRun);

  h.wire->Fail("connection reset");
  GetFileListReq listReq{"drive", "folder", "", 0};
  auto [files, listed] = listAll(h.client, listReq);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().error.text,
            "Post \"https://api.test/v2/account/token\": connection reset");
  // The renewal failed before a page was asked for, so the visitor was never called.
  EXPECT_TRUE(files.empty());

  // Nothing was sent with the old token, and it and the stored one are still the last good.
  EXPECT_EQ(urls(h), (std::vector<std::string>{kExchange, kExchange, kExchange}));
  EXPECT_EQ(h.stored, std::vector<std::string>{"R1"});
  EXPECT_EQ(read("mytoken.txt"), "R1");

  h.wire->ReplyOk(R"({"access_token":"A2","refresh_token":"R2","expires_in":400})");
  h.wire->ReplyOk(page(0, ""));
  auto [again, relisted] = listAll(h.client, listReq);
  ASSERT_TRUE(relisted.has_value());
  auto sent = h.wire->Requests();
  // Two failed exchanges have not replaced the refresh token held, so the third attempt still
  // sends R1.
  EXPECT_EQ(sent.at(3).body, R"({"grant_type":"refresh_token","refresh_token":"R1"})");
  EXPECT_EQ(header(sent.at(4), "Authorization"), "Bearer A2");
  EXPECT_EQ(read("mytoken.txt"), "R2");
}

TEST_F(Renewal, FollowsTheSignInRulesForAMissingOrUnstorableToken) {
  Harness h(tokenPath());
  signIn(h, R"(,"expires_in":400)");
  h.clock->Advance(390s);
  h.wire->ReplyOk(R"({"access_token":"A2","expires_in":400})");
  h.wire->ReplyOk("{}");
  auto user = h.client.GetUser();
  EXPECT_EQ(h.warnings,
            std::vector<std::string>{
                "the sign-in reply carried no new refresh token; the stored one was kept"});
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(header(h.wire->Requests().back(), "Authorization"), "Bearer A2");
  EXPECT_EQ(read("mytoken.txt"), "R1");

  // A token that cannot be stored warns, and the call it was renewed for still goes out.
  h.clock->Advance(390s);
  // With the directory gone the token can no longer be stored. R3 and A3 are still held in memory,
  // so the call goes out and the trouble is a warning, not a failure.
  fs::remove_all(dir.Root());
  h.wire->ReplyOk(R"({"access_token":"A3","refresh_token":"R3","expires_in":400})");
  h.wire->ReplyOk("{}");
  user = h.client.GetUser();
  ASSERT_EQ(h.warnings.size(), 2u);
  // A prefix test: rfind from position 0 can match only at the start. What follows the prefix is
  // the reason the store failed, which is not checked.
  EXPECT_EQ(h.warnings[1].rfind("the new refresh token could not be stored: ", 0), 0u);
  ASSERT_TRUE(user.has_value());
  auto sent = h.wire->Requests();
  // Index 3 is the second renewal, after the sign-in, the first renewal and its lookup. It sends
  // R1 again because the first renewal brought no new refresh token.
  EXPECT_EQ(sent.at(3).body, R"({"grant_type":"refresh_token","refresh_token":"R1"})");
  EXPECT_EQ(header(sent.back(), "Authorization"), "Bearer A3");
}

}  // namespace
}  // namespace drive

namespace drive {
namespace {

// The service stopped taking the access token before its time: one renewal, stored like
// any, and the call again; a second 401 right after is the call's answer.
TEST_F(Renewal, A401RenewsOnceAndSendsTheCallAgain) {
  for (const bool twice : {false, true}) {
    Harness h(tokenPath());
    // Two hours of life keep the margin rule out of it, so the 401 alone causes the renewal.
    signIn(h, R"(,"expires_in":7200)");
    h.wire->Reply(401, "401 Unauthorized", R"({"code":"AccessTokenInvalid"})");
    h.wire->ReplyOk(R"({"access_token":"A2","refresh_token":"R2","expires_in":7200})");
    if (twice) h.wire->Reply(401, "401 Unauthorized", R"({"code":"AccessTokenInvalid"})");
    // When the second 401 comes, this reply stays unused: the call ends there, and both runs come
    // to four requests.
    h.wire->ReplyOk(R"({"resource_drive_id":"r"})");
    auto user = h.client.GetUser();
    EXPECT_EQ(user.has_value(), !twice);
    if (twice) {
      EXPECT_EQ(user.error().error.text, "401 Unauthorized");
    }
    auto sent = h.wire->Requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(urls(h), (std::vector<std::string>{kExchange, kUser, kExchange, kUser}));
    EXPECT_EQ(header(sent[1], "Authorization"), "Bearer A1");
    EXPECT_EQ(header(sent[3], "Authorization"), "Bearer A2");
    EXPECT_EQ(read("mytoken.txt"), "R2");
    // The resend is reported even though `retries` is 0, because it is outside that count. It is
    // reported once, so the second 401 adds no entry.
    EXPECT_EQ(h.retried, std::vector<std::string>{"user 401 Unauthorized"});
    EXPECT_EQ(h.client.RequestCount(), 4);
  }
}

// Once the run is stopping, a wait ends and the request after it is not sent, nor
// counted.
TEST_F(Renewal, AStopSendsNothingMore) {
  Harness h(tokenPath());
  signIn(h, R"(,"expires_in":7200)");
  // Set after the sign-in, whose exchange must still go out; it is the one request the test then
  // finds sent and counted.
  h.stopping = true;
  auto user = h.client.GetUser();
  ASSERT_FALSE(user.has_value());
  EXPECT_FALSE(user.error().answered);
  EXPECT_EQ(urls(h), std::vector<std::string>{kExchange});
  EXPECT_EQ(h.client.RequestCount(), 1);
}

// AwaitTurn does the renewal and the pacing wait a call would do first, so the call then
// goes out at once; a renewal that failed there is the call's failure, and nothing is sent.
TEST_F(Renewal, AwaitTurnRenewsAndWaitsSoThatTheCallGoesAtOnce) {
  Harness h(tokenPath());
  signIn(h, R"(,"expires_in":400)");
  const auto signedIn = h.clock->Now();
  h.clock->Advance(350s);
  h.wire->ReplyOk(R"({"access_token":"A2","refresh_token":"R2","expires_in":400})");
  h.client.AwaitTurn();
  EXPECT_EQ(read("mytoken.txt"), "R2");
  // The renewal goes out at 350 s and the pacing wait ends at 351 s. The deletion below leaves the
  // clock at 351 s, so it had nothing left to wait for.
  EXPECT_EQ(h.clock->Now() - signedIn, 351s);
  h.wire->Reply(204, "204 No Content", "");
  EXPECT_TRUE(h.client.DeleteFile(FileRef{"d", "f"}).has_value());
  EXPECT_EQ(h.clock->Now() - signedIn, 351s);

  // The token renewed at 350 s lapses at 750 s. The clock now stands at 741 s, well inside the 100
  // s margin, so AwaitTurn has to renew again.
  h.clock->Advance(390s);
  h.wire->Reply(503, "503 Service Unavailable", "{}");
  h.client.AwaitTurn();
  // Fails with the renewal failure kept from AwaitTurn and does not try an exchange of its own, so
  // the last address in the list below is AwaitTurn's exchange.
  auto deleted = h.client.DeleteFile(FileRef{"d", "f"});
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().error.text, "503 Service Unavailable");
  EXPECT_EQ(urls(h), (std::vector<std::string>{kExchange, kExchange,
                                               "https://api.test/v3/file/delete", kExchange}));
}

}  // namespace
}  // namespace drive
