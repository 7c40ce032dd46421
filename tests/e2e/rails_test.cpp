// The safety rails, end to end: the dry run, the cap on deletions, options that would go
// unread, one run per configuration directory, the status line on a terminal, and -version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"
#include "version.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One harness serves both runs, so the dry run has to come first: a real run would remove the
// items the dry run is expected to list. Both runs judge the same items, so the dry run's output
// can stand as the expected output of the real one.
TEST(Rails, DryRunSignsInAndReportsLikeTheRealRunButDeletesNothing) {
  // With -days 2, the items of 9, 3 and 30 days are due and the one of 0 days is not. The nullptr
  // entry puts a null in the listing, which both runs must step over without failing or reporting
  // it.
  Harness h(SampleAccount({{"f1",
                            {Item("a").AgeDays(9).Size(10240), Item("fresh").AgeDays(0), nullptr,
                             Item("b").AgeDays(3).Size(7)}},
                           {"f2", {Item("c").AgeDays(30).Size(7)}}}),
            kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2");

  auto dry = h.Run({"-dry-run", "-days", "2"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  // The sign-in text goes through ReportNames as well, so both sides of the comparison are reduced
  // in the same way.
  EXPECT_EQ(ReportNames(dry.out), ReportNames(kSignIn) + "a.bin\nb.bin\nc.bin\nDone!\n");
  // The total is 10240 + 7 + 7 = 10254 bytes, a little over 10 times 1024, which prints as 10.0
  // KiB.
  EXPECT_EQ(dry.err,
            "dry run: a real run would have deleted 3 items (10.0 KiB); nothing was deleted\n");
  EXPECT_THAT(h.Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1",
                                     "/adrive/v2/file/list f2"));
  // The account lists the null entry under the ID "null", so it counts among the four items that
  // must still be there.
  EXPECT_EQ(h.Account().FileIds("f1"), (std::vector<std::string>{"a", "fresh", "null", "b"}));
  // The exchange rotated the token, so the new one is stored exactly as in a real run.
  EXPECT_NE(h.Account().RefreshToken(), kToken);
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), h.Account().RefreshToken());

  // The real run of the same account signs in with the stored token and prints the same.
  const size_t before = h.Requests().size();
  auto real = h.Run({"-days", "2"});
  EXPECT_EQ(real.exitCode, 0) << real.err;
  EXPECT_EQ(real.err, "");
  // The full text is compared here, without ReportNames, so everything on the report lines must
  // agree too and not just the names.
  EXPECT_EQ(real.out, dry.out);
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"a", "b", "c"}));
  // Seven requests: the token exchange, the user lookup, two folder listings and three deletions.
  // The count is taken relative to the dry run's because the harness keeps recording across runs.
  EXPECT_EQ(h.Requests().size(), before + 7);
  EXPECT_EQ(h.Account().FileIds("f1"), (std::vector<std::string>{"fresh", "null"}));
}

// The single value `dry` drives both checks: whether nothing was deleted and whether standard
// error opens with the dry run's line. The item is 9 days old, past the default of 2 days, so it
// is reported either way and only the deletion tells the two forms apart.
TEST(Rails, BoolFormsOfDryRun) {
  struct Case {
    std::vector<std::string> args;
    bool dry;
  } const cases[] = {
      {{"-dry-run=T"}, true},
      {{"--dry-run=false"}, false},
  };
  for (const auto& c : cases) {
    // The printed argument list labels each failure, since all cases share the same assertions.
    const std::string name = ::testing::PrintToString(c.args);
    Harness h(SampleAccount({{"f", {Item("old").AgeDays(9)}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    auto r = h.Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(ReportNames(r.out), ReportNames(kSignIn) + "old.bin\nDone!\n") << name;
    EXPECT_EQ(Deletions(h).empty(), c.dry) << name;
    EXPECT_EQ(r.err.starts_with("dry run: "), c.dry) << name;
  }
}

// The whole usage text, as -h prints it and an option error follows its line with it.
const std::string kUsage = "Usage of " + Binary() +
                           ":\n"
                           "  -apply string\n"
                           "    \tDelete only what this plan names and is still as planned\n"
                           "  -batch int\n"
                           "    \tSend deletions this many (1 to 100) to a request; 0 for one "
                           "item a request\n"
                           "  -check\n"
                           "    \tRead and check everything a run would use, print what is "
                           "wrong and each folder's settings, send nothing and exit\n"
                           "  -days int\n"
                           "    \tDays (default 2)\n"
                           "  -deep\n"
                           "    \tJudge a folder by everything inside it: delete it whole only "
                           "when all it holds is old, otherwise clean inside it\n"
                           "  -dry-run\n"
                           "    \tList and report what would be deleted, but delete nothing\n"
                           "  -keep-going\n"
                           "    \tWhen a folder cannot be listed, leave it alone and go on with "
                           "the next\n"
                           "  -keep-newest int\n"
                           "    \tNever delete the newest this many items of each folder\n"
                           "  -list string\n"
                           "    \tPrint the ID and name of each folder inside this folder ID "
                           "(root: the top of the drive), delete nothing and exit\n"
                           "  -log string\n"
                           "    \tAppend a JSON line for each event of the run to this file\n"
                           "  -max-delete int\n"
                           "    \tDelete at most this many items in one run; -1 for no limit "
                           "(default -1)\n"
                           "  -metrics string\n"
                           "    \tWrite the run's figures to this file for a metrics collector\n"
                           "  -ping string\n"
                           "    \tTell this URL when the run starts and how it ended\n"
                           "  -plan string\n"
                           "    \tDelete nothing; write what a run would delete to this file, "
                           "for -apply\n"
                           "  -protect string\n"
                           "    \tNever delete an item whose name matches one of these "
                           "comma-separated patterns (with -deep, a pattern holding a / matches "
                           "the path)\n"
                           "  -restore string\n"
                           "    \tPut back what the run with this ID moved to the recycle bin, "
                           "as the -log file recorded it, and exit\n"
                           "  -retries int\n"
                           "    \tTry a request that failed for a passing reason up to this many "
                           "more times\n"
                           "  -src string\n"
                           "    \tConfig directory (default \"./\")\n"
                           "  -timeout duration\n"
                           "    \tGive up on a request that receives nothing for this long; 0 for "
                           "no limit (default 1m0s)\n"
                           "  -trash\n"
                           "    \tMove old items to the recycle bin, from where they can be "
                           "restored, instead of deleting them for good\n"
                           "  -verbose\n"
                           "    \tTell on standard error when the run started, each folder's "
                           "settings and what its listing found, and the closing summary\n"
                           "  -version\n"
                           "    \tPrint the version and exit\n";

// Standard error is compared whole, so adding an option or rewording its help means changing
// kUsage as well. Asking for help is a success with status 0, while a bad value exits with 2 and
// puts its own line before the same text. "08" is refused although it looks like a plain decimal
// number.
TEST(Rails, HelpAndBadOptionValuesPrintTheUsageAndStopBeforeAnything) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } const cases[] = {
      {{"-h"}, 0, kUsage},
      {{"-days", "08"}, 2, "invalid value \"08\" for flag -days: parse error\n" + kUsage},
      {{"-dry-run=yes"}, 2, "invalid boolean value \"yes\" for -dry-run: parse error\n" + kUsage},
  };
  for (const auto& c : cases) {
    Harness h(SampleAccount({{"f", {Item("old").AgeDays(9)}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    auto r = h.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_TRUE(h.Requests().empty()) << c.args[0];
    // Signing in rotates the stored token, so finding the first one still in the file shows that
    // no exchange took place.
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken) << c.args[0];
  }
}

// The options end at a stray word, a lone "-" or "--". An argument after that point once
// went unread, so "-days 7 oops -dry-run -max-delete 0" and "-days 7 dry-run" (the dash
// forgotten) deleted items; now any leftover stops the run before anything is read or
// sent. A "--" with nothing after it is no leftover.
TEST(Rails, AnArgumentAfterTheEndOfTheOptionsStopsBeforeAnything) {
  // Each refusal names the leftover that matters most. When an option follows the stray word, the
  // line quotes that option and what ended the parsing; when no option follows, it quotes the
  // stray argument itself.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string line;  // the refusal; empty for a run that goes ahead
  } const cases[] = {
      {"word then option",
       {"-days", "7", "oops", "-dry-run", "-max-delete", "0"},
       "option \"-dry-run\" follows the argument \"oops\" and would be ignored"},
      {"lone dash then option",
       {"-days", "7", "-", "--dry-run"},
       "option \"--dry-run\" follows the argument \"-\" and would be ignored"},
      {"-- then option",
       {"-days", "7", "--", "oops", "-max-delete=0"},
       "option \"-max-delete=0\" follows \"--\" and would be ignored"},
      {"a forgotten dash",
       {"-days", "7", "dry-run"},
       "argument \"dry-run\" is not an option and would be ignored"},
      {"a bool option takes no next argument",
       {"-dry-run", "false"},
       "argument \"false\" is not an option and would be ignored"},
      {"a number", {"30"}, "argument \"30\" is not an option and would be ignored"},
      {"a lone dash", {"-"}, "argument \"-\" is not an option and would be ignored"},
      {"-- then a word", {"--", "word"}, "argument \"word\" is not an option and would be ignored"},
      {"-- alone: a real run", {"-days", "7", "--"}, ""},
  };
  for (const auto& c : cases) {
    Harness h(SampleAccount({{"f", {Item("old").AgeDays(9)}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    auto r = h.Run(c.args);
    // The case that goes ahead gets the opposite checks, a full report and a real deletion. This
    // shows that the refusals come from the leftovers and not from the account or the
    // configuration, which are the same in every case.
    if (c.line.empty()) {
      EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
      EXPECT_EQ(ReportNames(r.out), ReportNames(kSignIn) + "old.bin\nDone!\n") << c.name;
      EXPECT_EQ(Deletions(h), (std::vector<std::string>{"old"})) << c.name;
      continue;
    }
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_THAT(r.err, StartsWith(c.line + "\nUsage of " + Binary() + ":\n")) << c.name;
    // The line before checks just the heading of the usage text; this one makes sure that the list
    // of options follows it.
    EXPECT_THAT(r.err, HasSubstr("\n  -dry-run\n")) << c.name;
    EXPECT_TRUE(h.Requests().empty()) << c.name;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken) << c.name;
    EXPECT_EQ(h.Account().FileIds("f"), (std::vector<std::string>{"old"})) << c.name;
  }
}

// A script that passes an empty variable (-apply "$PLAN") once got a real cleaning where
// it asked for a review or an undo; an option the command does not use would change
// nothing its user meant it to. Each stops the run before anything is read or sent.
TEST(Rails, AnEmptyCommandOrAnOptionItDoesNotUseStopsBeforeAnything) {
  // LOG and PLAN in the arguments are placeholders. The real paths lie in a configuration
  // directory that exists only once the case's harness is made, so the loop below fills them in.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } const cases[] = {
      {{"-plan", ""}, "invalid value \"\" for flag -plan: it is empty"},
      {{"-apply", ""}, "invalid value \"\" for flag -apply: it is empty"},
      {{"-restore", "", "-log", "LOG"}, "invalid value \"\" for flag -restore: it is empty"},
      {{"-list="}, "invalid value \"\" for flag -list: it is empty"},
      {{"-restore", "r1", "-log", "LOG", "-days", "7"}, "-days cannot be used with -restore"},
      {{"-apply", "PLAN", "-deep"}, "-deep cannot be used with -apply"},
  };
  for (const auto& c : cases) {
    Harness h(SampleAccount({{"f", {Item("old").AgeDays(9)}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    const auto log = h.ConfigDir() / "audit.jsonl";
    const auto plan = h.ConfigDir() / "plan.jsonl";
    // The cases are const and shared, so the placeholders are replaced in a copy. Only an argument
    // equal to the whole word is replaced.
    std::vector<std::string> args = c.args;
    for (auto& arg : args) {
      if (arg == "LOG") arg = log.string();
      if (arg == "PLAN") arg = plan.string();
    }
    auto r = h.Run(args);
    EXPECT_EQ(r.exitCode, 2) << c.line;
    EXPECT_EQ(r.out, "") << c.line;
    // Neither file exists when the run starts, yet the "-restore r1" and "-apply PLAN" cases must
    // complain about the extra option. The options are therefore checked against each other before
    // the log or the plan is looked for.
    EXPECT_THAT(r.err, StartsWith(c.line + "\nUsage of " + Binary() + ":\n")) << c.line;
    EXPECT_TRUE(h.Requests().empty()) << c.line;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken) << c.line;
    EXPECT_EQ(h.Account().FileIds("f"), (std::vector<std::string>{"old"})) << c.line;
    // A refused command must not leave an empty log behind either, so the refusal has to come
    // before the log file is created.
    EXPECT_FALSE(std::filesystem::exists(log)) << c.line;
    EXPECT_FALSE(std::filesystem::exists(plan)) << c.line;
  }
}

// The cap is judged per folder against the running total. f1 brings it to 2; f2 would make it 2 +
// 3 = 5, past 3, so none of its items go even though one more would fit; f3 then makes it 2 + 1 =
// 3, which is allowed because the cap itself may be reached. A folder left alone adds nothing to
// the total.
TEST(Rails, CapLeavesAWholeFolderAloneThatWouldPassItAndGoesOn) {
  Harness h(SampleAccount(
                {{"f1", {Item("a1").AgeDays(9), Item("fresh").AgeDays(0), Item("a2").AgeDays(9)}},
                 {"f2", {Item("b1").AgeDays(9), Item("b2").AgeDays(9), Item("b3").AgeDays(9)}},
                 {"f3", {Item("c1").AgeDays(9), Item("fresh3").AgeDays(0)}}}),
            kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1\nf2\nf3");
  const std::string warning =
      "warning: folder \"f2\" left alone: its 3 old items would take this run past "
      "-max-delete 3\n";

  // The dry run shows what the cap will do.
  auto dry = h.Run({"-dry-run", "-max-delete", "3"});
  // Leaving a folder alone gives status 1 in a dry run too, so a script can learn from the
  // rehearsal that the cap will be hit.
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(ReportNames(dry.out), ReportNames(kSignIn) + "a1.bin\na2.bin\nc1.bin\nDone!\n");
  // The items here are given no size and count one byte each, hence 3 bytes for a1, a2 and c1. The
  // items of f2 are left out of both figures.
  EXPECT_EQ(dry.err, warning +
                         "dry run: a real run would have deleted 3 items (3 bytes); nothing was "
                         "deleted\n");
  EXPECT_TRUE(Deletions(h).empty());

  auto real = h.Run({"-max-delete=3"});
  EXPECT_EQ(real.exitCode, 1);
  EXPECT_EQ(real.out, dry.out);
  EXPECT_EQ(real.err, warning);
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"a1", "a2", "c1"}));
  EXPECT_EQ(h.Account().FileIds("f2"), (std::vector<std::string>{"b1", "b2", "b3"}));
}

// Zero is a real limit, unlike -1, which means none. In f1, 0 + 1 passes 0 and draws the warning;
// in f2 nothing is due, so the total stays at 0 and there is nothing to warn about. The warning
// must also use the singular for one item.
TEST(Rails, CapOfZeroDeletesNothingAndWarnsOnlyForFoldersWithOldItems) {
  Harness h(SampleAccount({{"f1", {Item("old").AgeDays(9)}}, {"f2", {Item("fresh").AgeDays(0)}}}),
            kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2");
  auto r = h.Run({"-max-delete", "0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string(kSignIn) + "Done!\n");
  EXPECT_EQ(r.err,
            "warning: folder \"f1\" left alone: its 1 old item would take this run past "
            "-max-delete 0\n");
  // f2 is still listed after f1 was left alone: reaching the cap does not end the run, and no
  // deletion is sent.
  EXPECT_THAT(h.Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1",
                                     "/adrive/v2/file/list f2"));

  // Nothing due anywhere: no warning, an ordinary ending.
  Harness quiet(SampleAccount({{"f", {Item("fresh").AgeDays(0)}}}), kToken);
  quiet.WriteConfig("temp_transfer_folder_id.txt", "f");
  auto q = quiet.Run({"-max-delete=0"});
  EXPECT_EQ(q.exitCode, 0) << q.err;
  EXPECT_EQ(q.err, "");
}

// The first run is held inside its listing by a delayed reply while a second one starts on the
// same directory. The order matters: the second run may start only after the first has signed in,
// so that the lock is known to be held and the rotated token is already stored.
TEST(Rails, ASecondRunOnTheSameDirectoryStopsAtOnceWithStatus3) {
  Harness h(SampleAccount({{"f", json::array()}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  // The first run's listing is answered after five seconds.
  auto slow = fake_drive::Reply::Json(R"({"items":[],"next_marker":""})");
  slow.delay = std::chrono::seconds(5);
  h.Server().Enqueue("/adrive/v2/file/list", slow);

  RunResult first;
  // Run returns only when the binary has ended, so the first run needs its own thread. `first` is
  // written by that thread and must not be read before the join.
  std::thread firstRun([&] { first = h.Run({}); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The third request is the listing, after the token exchange and the user lookup. Polling for
  // it, rather than sleeping for a fixed time, starts the second run as soon as the first is held,
  // and the deadline keeps a run that gets stuck earlier from hanging the test.
  while (h.Requests().size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(h.Requests().size(), 3u) << "the first run did not reach its listing";
  // This is the token the first run stored after its exchange, not kToken. If the second run
  // signed in, it would rotate the token again and the later comparison would fail.
  const auto token = h.ReadConfig("mytoken.txt");

  const auto start = std::chrono::steady_clock::now();
  auto second = h.Run({"-days", "0"});
  const auto took = std::chrono::steady_clock::now() - start;
  // Status 3 is kept apart from 1, a run that finished but left something undone, and 2, a run
  // that stopped on an error, so a scheduler can treat an overlap as harmless.
  EXPECT_EQ(second.exitCode, 3);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "another run is using the configuration directory \"" +
                            h.ConfigDir().string() + "\"; this run did nothing\n");
  // The limit is set below the five-second delay of the listing, so it separates a run that
  // refuses at once from one that waits for the lock.
  EXPECT_LT(took, Allowed(std::chrono::seconds(2)));
  EXPECT_EQ(h.Requests().size(), 3u);  // nothing from the second run
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), token);

  firstRun.join();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, std::string(kSignIn) + "Done!\n");
  EXPECT_EQ(h.Requests().size(), 3u);

  // The lock went with the first run.
  auto third = h.Run({});
  EXPECT_EQ(third.exitCode, 0) << third.err;
}

// What a terminal shows once it has received `bytes`: carriage return, line feed and
// erase-to-end-of-line are followed; any other escape sequence fails the test.
std::string screen(const std::string& bytes) {
  // The last element is the line the cursor is on, and `column` is the cursor's place in it.
  // `column` never exceeds that line's length, so a character either overwrites one or extends the
  // line by one.
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    std::string& line = lines.back();
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // A line feed moves down without going back to the left, so the new line starts with as many
      // blanks as the cursor's column. "ab\ncd" shows "ab" and then "  cd", while "ab\r\ncd" puts
      // "cd" at the left edge. A missing carriage return is thus visible in the result.
      lines.emplace_back(column, ' ');
    } else if (c == '\x1b') {
      EXPECT_EQ(bytes.compare(i, 3, "\x1b[K"), 0) << "unexpected escape at " << i;
      // Erasing cuts the line at the cursor and leaves what is before it. Without the erase, a
      // shorter text drawn over a longer one keeps the old tail: "abc\rX" shows "Xbc".
      line.resize(std::min(line.size(), column));
      // The sequence is three bytes long; the loop's own increment skips the third.
      i += 2;
    } else {
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string shown;
  // The cursor's line gets a line feed as well, so output that ends with "\r\n" yields a final
  // empty line and the text ends with "\n\n".
  for (const auto& line : lines) shown += line + "\n";
  return shown;
}

// Both of the binary's streams reach the terminal, so r.out holds the report, the warning and the
// status line in the order they were written. The raw bytes are searched for the status line's
// steps, and screen() then shows what is left of them.
TEST(Rails, OnATerminalAStatusLineShowsProgressAndLeavesTheScreenClear) {
  auto a = SampleAccount({{"f",
                           {Item("a").AgeDays(9), Item("fresh").AgeDays(0), Item("b").AgeDays(9),
                            Item("c").AgeDays(9)}}});
  // The refusal hits the second of the three old items, so the run has to carry on to "c", count
  // "b" as refused and end with status 1.
  a["fail"] = {{"/v3/file/delete b", {500, "Internal Server Error"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");

  auto r = h.RunInTerminal({});
  EXPECT_EQ(r.exitCode, 1);
  // The status line: what the run is doing, each drawn over the last.
  EXPECT_THAT(r.out, HasSubstr("\rfolder \"f\": listing...\x1b[K"));
  // The listing counts all four items, the fresh one included, while the deletions count just the
  // three that are due. The time left includes the item in hand: 0:03 at the first of three, 0:01
  // at the last.
  EXPECT_THAT(r.out, HasSubstr("\rfolder \"f\": listing, 1 page, 4 items so far\x1b[K"));
  EXPECT_THAT(r.out, HasSubstr("\rfolder \"f\": deleting 1 of 3, 0:03 left\x1b[K"));
  EXPECT_THAT(r.out, HasSubstr("\rfolder \"f\": deleting 3 of 3, 0:01 left\x1b[K"));
  // Once the run is over the screen holds the ordinary lines and nothing else, the
  // cursor at the start of an empty line.
  const std::string shown = screen(r.out);
  // A real run watched on a terminal ends with what it did; the time it took is not
  // checked, only its form.
  const size_t summary = shown.find("Done!\n") + 6;
  // Names are compared up to the end of "Done!" and its line feed, six characters; the summary
  // after it holds a time that varies. "b.bin" stands before its warning because an item is
  // reported before its deletion is answered.
  EXPECT_EQ(ReportNames(shown.substr(0, summary)),
            ReportNames(kSignIn) +
                "a.bin\nb.bin\nwarning: could not delete \"b.bin\" (\"b\"): 500 "
                "Internal Server Error\nc.bin\nDone!\n");
  EXPECT_THAT(
      shown.substr(summary),
      ::testing::MatchesRegex("deleted 2 items \\(2 bytes\\) in 0:[0-9][0-9]; 1 refused\n\n"));
  // The raw output must end with the summary, so no status line may be drawn again after it.
  EXPECT_THAT(r.out, ::testing::EndsWith("; 1 refused\r\n"));
}

// f1 is finished before f2 is listed, so "a.bin" is on the screen when the failed listing ends the
// run. Without -keep-going that failure is fatal, giving status 2.
TEST(Rails, OnATerminalTheFatalStopErasesTheStatusLineFirst) {
  auto a = SampleAccount({{"f1", {Item("a").AgeDays(9)}}, {"f2", json::array()}});
  a["fail"] = {{"/adrive/v2/file/list f2", {500, "Internal Server Error"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2");
  auto r = h.RunInTerminal({});
  EXPECT_EQ(r.exitCode, 2);
  // After drawing, the cursor stands behind the status text, so a message written straight away
  // would continue that line. The return and the erase must come between the two.
  EXPECT_THAT(r.out, HasSubstr("\rfolder \"f2\": listing...\x1b[K\r\x1b[Kpanic: 500 "));
  const std::string shown = screen(r.out);
  EXPECT_THAT(shown, HasSubstr("\ta.bin\npanic: 500 Internal Server Error\n\n"));
  // The status line's text ("folder "ID": ...") is gone; the dump's stage line names the
  // folder too, but in its own words.
  EXPECT_THAT(shown, ::testing::Not(HasSubstr("folder \"f2\":")));
}

// The output still goes through a terminal, hence the "\r\n" line ends, but a dumb one cannot be
// relied on to follow escape sequences. Comparing the whole text also shows that no status text
// slipped in without them and that the closing summary is absent.
TEST(Rails, NoStatusLineOnADumbTerminal) {
  Harness h(SampleAccount({{"f", {Item("a").AgeDays(9)}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  auto r = h.RunInTerminal({}, "dumb");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(ReportNames(r.out),
            "Read config...\r\nAuth...\r\nGet Storage Type...\r\nGet Files...\r\n"
            "a.bin\r\nDone!\r\n");
}

// -version wins wherever it stands among the options, even with a configuration directory that
// does not exist. The harness has no token file, so a run that went on to sign in could not pass
// either.
TEST(Rails, VersionPrintsAndReadsNothing) {
  Harness h(SampleAccount(json::object()), std::nullopt);  // no token file at all
  for (auto args : std::vector<std::vector<std::string>>{
           {"-version"}, {"--version=true", "-src", "/nonexistent/dir"}, {"-days=1", "-version"}}) {
    auto r = h.Run(args);
    EXPECT_EQ(r.exitCode, 0);
    // The expected text is joined at compile time from the macro in version.h, so a new version
    // number needs no change here.
    EXPECT_EQ(r.out, "drive-sweep " DRIVE_SWEEP_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(h.Requests().empty());
}

}  // namespace
}  // namespace e2e
