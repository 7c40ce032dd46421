// The built binary against the HTTPS fake service: whole runs, as cron would start them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// An RFC 3339 time `seconds` before now (negative: in the future), in UTC.
std::string ago(int64_t seconds) {
  // Subtracting keeps one helper for both directions: ago(3600) is an hour back, while ago(-kDay)
  // subtracts -86400 and so gives tomorrow.
  std::time_t t = std::time(nullptr) - seconds;
  std::tm tm{};
  // The Z in the format below is literal text, so the broken-down time has to be UTC; local time
  // would shift every stamp by the machine's offset.
  gmtime_r(&t, &tm);
  // A stamp such as 2024-03-05T09:07:03Z takes 20 characters and the terminating null, so 32
  // leaves room.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}
constexpr int64_t kDay = 86400;

// With -days 2, "a" and "c" are due, and "b", an hour old by both its times, stays. The stored
// token is wrapped in blanks and line breaks here, and the request body checked below shows it
// sent without them.
TEST(Sweep, WholeRunCleansEveryListedFolderAndStoresTheNewToken) {
  Harness h(
      SampleAccount(
          {{"f1",
            {Item("a")
                 .Name("old.zip")
                 .Times("2024-03-05T09:07:03Z", "2024-03-05T09:07:03Z")
                 .Size(10240),
             Item("b").Name("fresh.txt").Times(ago(3600), ago(3600))}},
           {"f2",
            {Item("c").Name("older.bin").Times("2025-01-17T23:00:00Z", ago(30 * kDay)).Size(7)}}}),
      "\n  " + std::string(kToken) + "  \n");
  // The line break at the end adds no third, empty folder: the calls expected below list f1 and f2
  // only.
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2\n");
  const auto tokenFile = h.ConfigDir() / "mytoken.txt";
  // The mode is set before the run so that the check at the end can tell whether storing the new
  // token kept it.
  ASSERT_EQ(chmod(tokenFile.c_str(), 0640), 0);
  auto r = h.Run({"-days", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The time printed is the first of the two given to Times: "c" shows its 2025 stamp, not the one
  // from 30 days ago. Sizes are right-aligned in 15 columns, so 10240 gets ten blanks before it.
  EXPECT_EQ(r.out, std::string(kSignIn) +
                       "05/Mar/2024 09:07:03\t          10240\told.zip\n"
                       "17/Jan/2025 23:00:00\t              7\tolder.bin\n"
                       "Done!\n");

  // The whole sequence is compared, so an extra request fails too. Each folder is listed and
  // cleaned before the next one is listed.
  EXPECT_THAT(h.Calls(),
              ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1",
                          "/v3/file/delete a", "/adrive/v2/file/list f2", "/v3/file/delete c"));
  auto requests = h.Requests();
  EXPECT_EQ(requests[0].body,
            R"({"grant_type":"refresh_token","refresh_token":"stored-refresh-token"})");
  // The exchange is what yields the access token, so this first request has none to carry; the
  // loop below starts at 1 for that reason.
  EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[2].body,
            R"({"drive_id":"resource-drive","parent_file_id":"f1","marker":"","limit":100})");
  EXPECT_EQ(requests[3].body, R"({"drive_id":"resource-drive","file_id":"a"})");
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].Header("Authorization"), "Bearer " + h.Account().AccessToken());
    EXPECT_EQ(requests[i].Header("Content-Type"), "application/json");
    // Pacing: one request a second, never faster. Arrivals show it from the second gap on:
    // the first request reaches the service only after the TLS handshake its grant paid for,
    // which under a sanitizer on a busy machine eats into the first second.
    if (i >= 2) {
      EXPECT_GE(requests[i].arrival - requests[i - 1].arrival,
                std::chrono::seconds(1) - Allowed(std::chrono::milliseconds(50)))
          << i;
    }
  }
  // Exactly the new token, no line break, and the file keeps the mode it had.
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), h.Account().RefreshToken());
  // stat also reports the file type in st_mode; the 0777 mask leaves only the permission bits to
  // compare.
  struct stat st;
  ASSERT_EQ(stat(tokenFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(h.Account().FileIds("f1"), std::vector<std::string>{"b"});
}

// Three places where signing in can stop: no token file, a token the service refuses, and a
// failure just after the exchange. Each exits with 2, and the last progress line on standard
// output shows how far the run got.
TEST(Sweep, SignInFailuresStopTheRunAndNeverLoseTheToken) {
  {
    // nullopt leaves mytoken.txt out, so the run ends before "Auth..." and the service sees no
    // request.
    Harness h(SampleAccount(json::object()), std::nullopt);
    auto r = h.Run({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Read config...\n");
    EXPECT_THAT(r.err, StartsWith("panic: stat " + (h.ConfigDir() / "mytoken.txt").string() +
                                  ": no such file or directory\n\n"));
    EXPECT_TRUE(h.Requests().empty());
  }
  {
    // The exchange itself is refused here, so no new token exists and the file must keep the old
    // one.
    Harness h(SampleAccount(json::object()), "revoked-token");
    auto r = h.Run({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Read config...\nAuth...\n");
    EXPECT_THAT(r.err, StartsWith("panic: 400 Bad Request\n\n"));
    EXPECT_THAT(r.err, HasSubstr("\nservice: InvalidParameter.RefreshToken: "
                                 "InvalidParameter.RefreshToken\nhint: the service refused the "
                                 "refresh token in mytoken.txt; sign in again and store the new "
                                 "one there\n"));
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), "revoked-token");
  }
  {
    // Only the lookup after the exchange fails, which puts the stop between receiving the new
    // token and any folder work.
    auto a = SampleAccount(json::object());
    a["fail"] = {{"/v2/user/get", {503, "Service Unavailable"}}};
    Harness h(a, kToken);
    auto r = h.Run({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Read config...\nAuth...\nGet Storage Type...\n");
    EXPECT_THAT(r.err, StartsWith("panic: 503 Service Unavailable\n\n"));
    // The exchange went through, so the old token is dead: the new one must be on disk.
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), h.Account().RefreshToken());
    // Without this check the one above would also pass if no rotation had happened, since both
    // sides would then be the old token.
    EXPECT_NE(h.Account().RefreshToken(), kToken);
  }
}

// The service's reason reaches the dump as one printable line, with the token it echoed
// taken out (the harness fails any run that prints a token).
TEST(Sweep, ARefusedExchangeSaysWhyWithoutTheToken) {
  Harness h(SampleAccount(json::object()), kToken);
  // The scripted message holds the two things that must not reach the dump as they are: the token
  // itself and a line break.
  h.Server().Enqueue(
      "/v2/account/token",
      fake_drive::Reply::Json(
          json{{"code", "InvalidParameter.RefreshToken"},
               {"message", std::string("refresh_token ") + kToken + " is not valid\nany more"}}
              .dump(),
          400));
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, StartsWith("panic: 400 Bad Request\n\nstage: signing in\n"));
  // The echoed token comes out as *** and the line break as a question mark, which keeps the
  // reason on one line.
  EXPECT_THAT(r.err, HasSubstr("\nservice: InvalidParameter.RefreshToken: refresh_token *** is "
                               "not valid?any more\nhint: "));
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
}

// -verbose tells a night's run on standard error, whatever standard error is, so that
// nights appended to one file can be told apart; standard output stays as it was.
TEST(Sweep, VerboseTellsTheRunOnStandardErrorAndLeavesStandardOutput) {
  Harness h(SampleAccount({{"f1",
                            {Item("a").Times(ago(9 * kDay), ago(9 * kDay)).Size(5),
                             Item("b").Times(ago(3600), ago(3600))}},
                           {"f2", json::array()}}),
            kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1\nf2");
  // The folder's own rule wins over the command line: f2 is reported with days=30 and deep=yes
  // although the run is given -days 7, which f1 keeps.
  h.WriteConfig("folder_rules.txt", "f2 days=30 deep=yes\n");
  auto r = h.Run({"-verbose", "-days", "7"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The item's time is relative to now, so its report line cannot be spelled out in advance; the
  // comparison goes by names.
  EXPECT_EQ(ReportNames(r.out), ReportNames(kSignIn) + "a.bin\nDone!\n");
  const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";
  // MatchesRegex must match the whole text, so one extra or missing line on standard error fails
  // the test. The brackets around the byte counts are escaped because they are literal.
  EXPECT_THAT(
      r.err, ::testing::MatchesRegex(
                 "drive-sweep [^ ]+ run [0-9a-f-]{36} started " + time + "\n" +
                 "folder \"f1\": days=7 keep-newest=0 deep=no trash=no protect=, cutoff " + time +
                 "\n" + "folder \"f1\": listed 2, due 1 \\(5 bytes\\)\n" +
                 "folder \"f2\": days=30 keep-newest=0 deep=yes trash=no protect=, cutoff " + time +
                 "\n" + "folder \"f2\": listed 0, due 0 \\(0 bytes\\)\n" +
                 "deleted 1 item \\(5 bytes\\) in 0:[0-9]{2}\n"));
}

// The address is checked before anything is printed, so standard output lacks even the "Read
// config..." line that other early failures show.
TEST(Sweep, AServiceAddressThatIsNotHttpsStopsBeforeAnyRequest) {
  Harness h(SampleAccount(json::object()), kToken);
  h.WriteConfig("api_base.txt", "http://127.0.0.1:9/\n");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("panic: " + (h.ConfigDir() / "api_base.txt").string() +
                                ": the service address must begin with \"https://\""));
  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
}

// In both cases the sweep itself finishes, but the run exits with 1 rather than 0, because the
// stored token was not replaced.
TEST(Sweep, TokenThatCannotBeStoredOrIsMissingWarnsAndKeepsTheOldFile) {
  {
    Harness h(SampleAccount({{"f", json::array()}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    // The size limit of 4 is too small for the new token, so writing it fails; the old file must
    // survive that whole, not cut short.
    auto r = h.Run({}, "UTC", /*fileSizeLimit=*/4);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.out, ::testing::EndsWith("Done!\n"));
    EXPECT_THAT(r.err, StartsWith("warning: the new refresh token could not be stored: "));
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
  }
  {
    auto a = SampleAccount({{"f", json::array()}});
    // The reply still signs the run in but has no refresh token to store, so the file has nothing
    // to be replaced with.
    a["omit_refresh_token"] = true;
    Harness h(a, kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    auto r = h.Run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, StartsWith("warning: the sign-in reply carried no new refresh token"));
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
  }
}

// Without folder_type.txt the whole run above lists on "resource-drive"; the letter b, with its
// line break ignored, switches to "default-drive".
TEST(Sweep, FolderTypeBChoosesTheDefaultDrive) {
  Harness h(SampleAccount({{"f", json::array()}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  h.WriteConfig("folder_type.txt", "b\n");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Requests 0 and 1 are the token exchange and the user lookup, so index 2 is the first listing.
  EXPECT_THAT(h.Requests().at(2).body, StartsWith(R"({"drive_id":"default-drive",)"));
}

// Pieces are neither merged nor dropped: "a,,a" gives three listings, the middle one with an empty
// ID, and a missing file counts as one empty piece.
TEST(Sweep, FolderListFormsGiveOnePassPerPieceInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> list;
    std::vector<std::string> listed;
  } cases[] = {
      {"commas and newlines", "a,b\nc", {"a", "b", "c"}},
      {"empty pieces kept", "a,,a", {"a", "", "a"}},
      {"CR LF ends stay in the IDs", "a\r\nb", {"a\r", "b"}},
      {"missing file", std::nullopt, {""}},
  };
  for (const auto& c : cases) {
    json folders = json::object();
    // Every ID expected to be listed gets an empty folder, so no listing fails and nothing is
    // deleted. A repeated ID just sets the same key again.
    for (const auto& id : c.listed) folders[id] = json::array();
    Harness h(SampleAccount(folders), kToken);
    if (c.list) h.WriteConfig("temp_transfer_folder_id.txt", *c.list);
    auto r = h.Run({});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    std::vector<std::string> listed;
    for (const auto& req : h.Requests()) {
      if (req.path == "/adrive/v2/file/list") {
        // The ID is read from the request body, so an empty one or one ending in CR is compared
        // exactly.
        listed.push_back(json::parse(req.body)["parent_file_id"].get<std::string>());
      }
    }
    EXPECT_EQ(listed, c.listed) << c.name;
  }
}

TEST(Sweep, ListsEveryPageBeforeDeleting) {
  // 202 items at 100 a page make three pages, asked for with no marker, then 100, then 200. The
  // only due item is the last, at index 201, so it is found only if the markers are followed to
  // the end.
  json items = json::array();
  for (int i = 0; i < 201; ++i)
    items.push_back(Item("i" + std::to_string(i)).Name("n").Times(ago(-kDay), ago(-kDay)));
  items.push_back(Item("old").Name("old").Times(ago(9 * kDay), ago(9 * kDay)));
  Harness h(SampleAccount({{"f", items}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(h.Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f",
                                     "/adrive/v2/file/list f @100", "/adrive/v2/file/list f @200",
                                     "/v3/file/delete old"));
}

// One time before the cutoff is enough. With 2 days, "created-old" is due by its first time (10
// days) despite an update an hour ago, and "updated-old" by its second (5 days) although its first
// is tomorrow. With -3 the cutoff lies three days ahead, so "tomorrow" is due as well.
TEST(Sweep, SelectsByEitherTimeAgainstTheCutoff) {
  struct Case {
    const char* days;
    std::vector<std::string> deleted;
  } cases[] = {
      {"2", {"created-old", "updated-old"}},
      {"0", {"created-old", "updated-old", "hour-old"}},
      {"-3", {"created-old", "updated-old", "hour-old", "tomorrow"}},
      // Day counts beyond any calendar saturate instead of overflowing.
      {"9223372036854775807", {}},
      {"-9223372036854775808", {"created-old", "updated-old", "hour-old", "tomorrow"}},
  };
  for (const auto& c : cases) {
    // The last two entries, a null and an item without times, appear in no expected list: they are
    // skipped whatever the cutoff, and they do not make the run fail.
    json items = {Item("created-old").Name("c").Times(ago(10 * kDay), ago(3600)),
                  Item("updated-old").Name("u").Times(ago(-kDay), ago(5 * kDay)),
                  Item("hour-old").Name("h").Times(ago(3600), ago(3600)),
                  Item("tomorrow").Name("t").Times(ago(-kDay), ago(-kDay)),
                  nullptr,
                  {{"drive_id", kDrive}, {"file_id", "timeless"}, {"name", "x"}}};
    Harness h(SampleAccount({{"f", items}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    auto r = h.Run({"-days", c.days});
    EXPECT_EQ(r.exitCode, 0) << c.days << r.err;
    std::vector<std::string> deleted;
    for (const auto& req : h.Requests()) {
      if (req.path == "/v3/file/delete") deleted.push_back(json::parse(req.body)["file_id"]);
    }
    // The order counts too: deletions follow the order of the listing.
    EXPECT_EQ(deleted, c.deleted) << "days " << c.days;
  }
}

// The clock digits of the service's stamp are printed as they stand. Neither its offset (+05:30,
// -08:00) nor the Tokyo zone of the process moves them, and the fraction .999 is dropped, not
// rounded up into the next year.
TEST(Sweep, ReportLinesShowSizeNameAndTheServicesOwnWallClock) {
  json items = {
      Item("z").Name("empty").Times("2024-03-05T09:07:03+05:30", ago(kDay * 9)).Size(0),
      Item("n").Name("neg").Times("2023-12-31T23:59:59.999Z", ago(kDay * 9)).Size(-42),
      Item("l")
          .Name("tab\tand ünïcode ✓")
          .Times("2020-02-29T00:00:00-08:00", ago(kDay * 9))
          .Size(9223372036854775807),
  };
  Harness h(SampleAccount({{"f", items}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  auto r = h.Run({}, "Asia/Tokyo");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The size column is a minimum width: the largest 64-bit value has 19 digits and is printed in
  // full, past the usual 15. Tabs and non-ASCII letters in names go through unchanged.
  EXPECT_EQ(r.out, std::string(kSignIn) +
                       "05/Mar/2024 09:07:03\t              0\tempty\n"
                       "31/Dec/2023 23:59:59\t            -42\tneg\n"
                       "29/Feb/2020 00:00:00\t9223372036854775807\ttab\tand ünïcode ✓\n"
                       "Done!\n");
}

// What was done in f1 stands, since its deletion went out before f2 was listed. The failed listing
// is fatal, so f3 is never asked for.
TEST(Sweep, ListingFailureInTheSecondFolderStopsAfterTheFirst) {
  auto a = SampleAccount({{"f1", {Item("a").Name("a").Times(ago(9 * kDay), ago(9 * kDay))}},
                          {"f2", {Item("b").Name("b").Times(ago(9 * kDay), ago(9 * kDay))}}});
  a["fail"] = {{"/adrive/v2/file/list f2", {500, "Internal Server Error"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1\nf2\nf3");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, ::testing::EndsWith("\ta\n"));
  EXPECT_THAT(r.err, StartsWith("panic: 500 Internal Server Error\n\n"));
  EXPECT_THAT(h.Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1",
                                     "/v3/file/delete a", "/adrive/v2/file/list f2"));
}

// A refused deletion, unlike a failed listing, does not stop the run: it goes on to "Done!" and
// exits with 1.
TEST(Sweep, DeletionsAcceptedOnAny2xxAndRefusalsWarn) {
  // A folder's deletion is answered 202 with a task.
  const Item folderItem =
      Item("dir").Name("a folder").Times(ago(9 * kDay), ago(9 * kDay)).Type("folder");
  auto a =
      SampleAccount({{"f",
                      {folderItem, Item("file").Name("a file").Times(ago(9 * kDay), ago(9 * kDay)),
                       Item("stuck").Name("stuck\nname").Times(ago(9 * kDay), ago(9 * kDay))}}});
  a["fail"] = {{"/v3/file/delete stuck", {500, "Internal Server Error"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  auto r = h.Run({});
  EXPECT_EQ(r.exitCode, 1);
  // The report line appears for the refused item as well, with the line break in its name printed
  // raw; the warning on standard error shows the same name with the break escaped.
  EXPECT_THAT(r.out, ::testing::EndsWith("\tstuck\nname\nDone!\n"));
  EXPECT_EQ(r.err,
            "warning: could not delete \"stuck\\nname\" (\"stuck\"): 500 Internal Server Error\n");
  // Only the refused item is left, so the folder and the file before it were really deleted.
  EXPECT_EQ(h.Account().FileIds("f"), std::vector<std::string>{"stuck"});
}

}  // namespace
}  // namespace e2e
