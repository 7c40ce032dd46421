// -check: every mistake of a configuration found before anything is sent, and each
// folder's settings as a run would apply them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Each configuration has one mistake (or none), and the check names it on a line of its
// own. Whatever it finds, nothing reaches the service, the token file stays as it was,
// and no log or metrics file appears.
TEST(Check, FindsEachMistakeAndSendsNothing) {
  // The cases go in a table because the loop below treats them alike: set up, run with -check,
  // compare. What a case expects of the exit code is derived from its last line, so it has no
  // field of its own.
  struct Case {
    std::string name;
    // Runs before the token file's state is noted, so a case that rewrites or replaces that file
    // is held to what it left there.
    std::function<void(Harness&)> setUp;
    std::vector<std::string> args;
    // The text may hold DIR once, for the configuration directory, whose path is known only when
    // the case's harness exists.
    std::string finding;  // a line of the output, from its start; empty: none
    std::string last;     // the last line
  };
  // The text is captured by value because the returned function runs later, in the loop, when this
  // parameter is gone.
  const auto list = [](std::string text) {
    return [text](Harness& h) { h.WriteConfig("temp_transfer_folder_id.txt", text); };
  };
  // The folder list written first is a valid one, so the only thing the check can object to is the
  // second file.
  const auto listAnd = [](std::string name, std::string text) {
    return [name, text](Harness& h) {
      h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2");
      h.WriteConfig(name, text);
    };
  };
  // The count matters as much as the finding: a setup that brought in a second mistake would end
  // on another number and fail the case.
  const std::string one = "check: 1 problem";
  const Case cases[] = {
      {"clean", list("f1,f2"), {}, "", "check: no problems"},
      {"token empty",
       listAnd("mytoken.txt", " \n"),
       {},
       "mytoken.txt: empty: there is no refresh token to sign in with",
       one},
      {"token unreadable",
       [](Harness& h) {
         // Without a folder list the missing list would be reported as well, and the run would end
         // with more than one problem.
         h.WriteConfig("temp_transfer_folder_id.txt", "f1");
         std::filesystem::remove(h.ConfigDir() / "mytoken.txt");
         // A directory in the file's place fails on reading even for root, which permission bits
         // would not stop.
         std::filesystem::create_directory(h.ConfigDir() / "mytoken.txt");
       },
       {},
       "mytoken.txt: cannot be read: read DIR/mytoken.txt: is a directory",
       one},
      {"list missing",
       [](Harness&) {},
       {},
       "temp_transfer_folder_id.txt: missing: there is no folder to clean",
       one},
      {"list empty",
       list("\n \n"),
       {},
       "temp_transfer_folder_id.txt: empty: there is no folder to clean",
       one},
      {"two commas",
       list("f1,,f2"),
       {},
       "temp_transfer_folder_id.txt:1: an empty folder ID between two separators",
       one},
      {"blank line",
       list("f1\n\nf2"),
       {},
       "temp_transfer_folder_id.txt:2: an empty folder ID between two separators",
       one},
      {"comma at the end of a line",
       list("f1,\nf2"),
       {},
       "temp_transfer_folder_id.txt:1: an empty folder ID after the comma at the end of the line",
       one},
      {"comma at the end",
       list("f1,f2,"),
       {},
       "temp_transfer_folder_id.txt:1: an empty folder ID after the last comma",
       one},
      {"blank after a comma",
       list("f1, f2"),
       {},
       "temp_transfer_folder_id.txt:1: folder ID \" f2\" has blanks or a carriage return around "
       "it, which a run would send as part of it",
       one},
      {"CR LF",
       list("f1\r\nf2"),
       {},
       "temp_transfer_folder_id.txt:1: folder ID \"f1\\r\" has blanks or a carriage return "
       "around it, which a run would send as part of it",
       one},
      {"twice",
       list("f1,f2\nf1"),
       {},
       "temp_transfer_folder_id.txt:2: folder \"f1\" is listed again (first on line 1), so a run "
       "would clean it twice",
       one},
      {"bad rule",
       listAnd("folder_rules.txt", "f1 days=ten\n"),
       {},
       "folder_rules.txt:1: invalid value \"ten\" for days",
       one},
      {"unused rule",
       listAnd("folder_rules.txt", "f1, days=30 keep-newest=2\n"),
       {},
       "folder_rules.txt:1: folder \"f1,\" is not in temp_transfer_folder_id.txt",
       one},
      {"plain http",
       listAnd("api_base.txt", "http://127.0.0.1:1\n"),
       {},
       "DIR/api_base.txt: the service address must begin with \"https://\" and name a host",
       one},
      {"unparsable address",
       listAnd("user_base.txt", "https://127.0.0.1:99999\n"),
       {},
       "user_base.txt: \"https://127.0.0.1:99999\" cannot be parsed: ",
       one},
      {"drive choice",
       listAnd("folder_type.txt", "B"),
       {},
       "folder_type.txt: note: \"B\" is not \"b\", so the resource drive is cleaned",
       "check: no problems"},
      {"log directory",
       list("f1,f2"),
       {"-log", "/nonexistent/dir/audit.jsonl"},
       "-log: cannot write \"/nonexistent/dir/audit.jsonl\": directory \"/nonexistent/dir\": no "
       "such file or directory",
       one},
      {"metrics directory",
       list("f1,f2"),
       {"-metrics", "/nonexistent/dir/m.prom"},
       "-metrics: cannot write \"/nonexistent/dir/m.prom\": directory \"/nonexistent/dir\": no "
       "such file or directory",
       one},
      {"ping",
       list("f1,f2"),
       {"-ping", "ftp://monitor.example/x"},
       "-ping: invalid value \"ftp://monitor.example/x\": not an http:// or https:// URL",
       one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own harness, so no request, file or changed token carries over from the
    // case before.
    Harness h(SampleAccount(json::object()), kToken);
    c.setUp(h);
    std::string finding = c.finding;
    // Only the first DIR is replaced, and the search is case-sensitive, so the word "directory" in
    // the messages is left alone. For example, "DIR/api_base.txt: the service" turns into the real
    // path followed by "/api_base.txt: the service".
    if (auto at = finding.find("DIR"); at != std::string::npos) {
      finding.replace(at, 3, h.ConfigDir().string());
    }
    // In the "token unreadable" case mytoken.txt is a directory, so there is no content to read
    // now or to compare after the run.
    const bool tokenFile = std::filesystem::is_regular_file(h.ConfigDir() / "mytoken.txt");
    const auto token = tokenFile ? h.ReadConfig("mytoken.txt") : std::nullopt;
    const auto log = h.ConfigDir() / "audit.jsonl";
    const auto metrics = h.ConfigDir() / "m.prom";
    // Both paths can be written to, so a check that tried them by opening the files would leave
    // them behind and be caught at the end of the loop.
    std::vector<std::string> args = {"-check", "-log", log.string(), "-metrics", metrics.string()};
    // The case's own arguments come last: where a case gives -log or -metrics a second time, the
    // finding must name that later path.
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = h.Run(args);

    // The exit code follows the last line, not the finding, because the "drive choice" case prints
    // a note and still counts as having no problems.
    EXPECT_EQ(r.exitCode, c.last == "check: no problems" ? 0 : 1) << r.out << r.err;
    // The newline in front makes this a whole line and also demands output before it, even in the
    // clean case.
    EXPECT_THAT(r.out, EndsWith("\n" + c.last + "\n"));
    if (!finding.empty()) {
      // With a newline put before the output too, a finding on its very first line matches like
      // one further down. The end is left open, so a finding may give only the start of its line,
      // as in "unparsable address".
      EXPECT_THAT("\n" + r.out, HasSubstr("\n" + finding)) << r.out;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(h.Requests().empty());
    if (tokenFile) {
      EXPECT_EQ(h.ReadConfig("mytoken.txt"), token);
    }
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_FALSE(std::filesystem::exists(metrics));
  }
}

// One line per folder, as a run would clean it: every setting, a rule's keys over the
// options, the option's value as the parser read it (030 is octal), and the cutoff it
// gives now.
TEST(Check, ShowsEachFoldersSettingsAndCutoff) {
  Harness h(SampleAccount(json::object()), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1\nf2");
  h.WriteConfig("folder_rules.txt", "# long\nf2 days=30 deep=yes trash=yes protect=*.keep\n");
  // As octal, 030 is 3 * 8 + 0 = 24, the days expected for f1, while the rule's days=30 stays 30
  // for f2.
  auto r = h.Run({"-check", "-days", "030", "-keep-newest", "2", "-protect", "a,b"}, "UTC");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The cutoff depends on when the test runs, so only its shape is checked; the literal Z goes
  // with the UTC passed to the run above.
  const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";
  // The pattern has to match the whole output, so an extra line or another folder order fails. For
  // f2, protect=*.keep replaces the option's a,b and is not added to it.
  EXPECT_THAT(r.out, MatchesRegex("folder \"f1\": days=24 keep-newest=2 deep=no trash=no "
                                  "protect=a,b, cutoff " +
                                  time +
                                  "\n"
                                  "folder \"f2\": days=30 keep-newest=2 deep=yes trash=yes "
                                  "protect=\\*.keep, cutoff " +
                                  time +
                                  " \\(folder_rules.txt:2\\)\n"
                                  "check: no problems\n"));
  EXPECT_TRUE(h.Requests().empty());
}

// With -apply the check reads the plan as the run would before signing in, and shows the
// settings the plan fixed for each of its folders; a plan the run would refuse is one
// problem, found without a request.
TEST(Check, OfApplyReadsThePlanAndShowsItsSettings) {
  Harness h(SampleAccount({{"f", {Item("old").AgeDays(9)}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto plan = h.ConfigDir() / "plan.jsonl";
  ASSERT_EQ(h.Run({"-days", "7", "-plan", plan.string()}).exitCode, 0);
  // The plan as the run wrote it, kept in memory so that every case can start from it again.
  const std::string made = ReadFileText(plan);
  // The run would not read these: the plan names the folders and their settings.
  h.WriteConfig("folder_rules.txt", "f days=1\nnot-listed days=ten\n");
  // Each of these would show if it were read: the empty ID and days=ten as problems, days=1 in
  // place of the plan's 7.
  h.WriteConfig("temp_transfer_folder_id.txt", "f,,g");
  // Making the plan was a real run with requests of its own, so the count and the token to compare
  // with are taken only after it.
  const size_t before = h.Requests().size();
  const auto token = h.ReadConfig("mytoken.txt");

  // Changes only the plan's first line, a JSON object, and copies the others as they are. It
  // starts from the text in memory, not from the file, so changes never add up.
  const auto spoil = [&plan, &made](std::function<void(json&)> change) {
    std::istringstream lines(made);
    std::string line, text;
    std::getline(lines, line);
    json head = json::parse(line);
    change(head);
    // Called without an indent, dump() writes the object on one line, which keeps the plan at one
    // record per line.
    text = head.dump() + "\n";
    while (std::getline(lines, line)) text += line + "\n";
    // The stream is a temporary that closes at the end of the statement, so the whole text is in
    // the file before the check is started.
    std::ofstream(plan, std::ios::trunc) << text;
  };
  struct Case {
    std::string name;
    std::function<void()> setUp;
    std::string finding;  // from the start of a line; empty: no problems
  } const cases[] = {
      {"as made", [] {}, ""},
      {"missing", [&plan] { std::filesystem::remove(plan); },
       "cannot read plan " + plan.string() + ": "},
      {"stale", [&spoil] { spoil([](json& head) { head["made"] = "2020-01-02T03:04:05Z"; }); },
       "plan " + plan.string() +
           " was made on 2020-01-02T03:04:05Z, more than 7 days ago; make a new one"},
      {"another directory", [&spoil] { spoil([](json& head) { head["src"] = "/elsewhere"; }); },
       "plan " + plan.string() + " was made for the configuration directory \"/elsewhere\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case did, which may have removed the plan or changed its first
    // line.
    std::ofstream(plan, std::ios::trunc) << made;
    c.setUp();
    auto r = h.Run({"-check", "-apply", plan.string()});
    EXPECT_EQ(r.err, "");
    if (c.finding.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      // The 7 days come from the options the plan was made with, and the plan's path stands where
      // a rule's file and line would. No time zone is given to this run, so the cutoff may end in
      // Z or in an offset.
      EXPECT_THAT(r.out, MatchesRegex("folder \"f\": days=7 keep-newest=0 deep=no trash=no protect=, cutoff "
                                      "[-0-9T:Z+]+ \\(" +
                                      plan.string() + "\\)\ncheck: no problems\n"));
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.out;
      // The finding has to open the output, so a refused plan must not have its folders' settings
      // printed first.
      EXPECT_THAT(r.out, StartsWith(c.finding));
      EXPECT_THAT(r.out, EndsWith("\ncheck: 1 problem\n"));
    }
  }
  EXPECT_EQ(h.Requests().size(), before);
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), token);
}

// With -restore the check reads the log as the restore would; with -list only what -list
// reads, so a missing folder list is no finding there.
TEST(Check, OfRestoreAndListReadWhatTheyRead) {
  Harness h(SampleAccount({{"f", {Item("old").AgeDays(9)}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto log = h.ConfigDir() / "audit.jsonl";
  ASSERT_EQ(h.Run({"-log", log.string()}).exitCode, 0);
  const std::string run = ReadLog(log).at(0)["run"];
  // From here on a check that needed the folder list would report it missing, and none of the
  // outputs below has room for that line.
  std::filesystem::remove(h.ConfigDir() / "temp_transfer_folder_id.txt");
  const size_t before = h.Requests().size();
  const auto token = h.ReadConfig("mytoken.txt");
  // Kept to show that a check given -log with -restore reads that file and appends nothing to it.
  const auto logLines = ReadFileText(log);
  struct Case {
    std::vector<std::string> args;
    // The whole output, compared exactly, so it also proves that no other finding was printed.
    std::string out;
  } const cases[] = {
      {{"-restore", "nope", "-log", log.string()},
       "run \"nope\" is not in " + log.string() + "\ncheck: 1 problem\n"},
      {{"-restore", run, "-log", log.string()},
       "run \"" + run + "\" in " + log.string() +
           " moved nothing to the recycle bin; items deleted for good cannot be restored\n"
           "check: 1 problem\n"},
      {{"-list", "root", "-days", "7"}, "check: no problems\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = h.Run(args);
    EXPECT_EQ(r.exitCode, c.out == "check: no problems\n" ? 0 : 1) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // Compared once after the loop, which covers all the checks together: a request sent by any of
  // them would raise the count.
  EXPECT_EQ(h.Requests().size(), before);
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), token);
  EXPECT_EQ(ReadFileText(log), logLines);
}

}  // namespace
}  // namespace e2e
