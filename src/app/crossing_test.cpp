// Where the features cross: every command that changes the drive (a cleaning, a plan then
// its apply, a move to the recycle bin then its restore) played with every combination of
// -trash, -protect, -deep, -keep-going and -dry-run, once one item a request and once in
// batches, against an in-process model of the service. Each case asserts what must hold
// whatever the combination, so a new option or mode that breaks another shows up here
// before it ships:
//   - with the recycle bin in force, nothing is deleted for good;
//   - a preview (-dry-run, -plan) sends nothing that changes the drive;
//   - -apply removes only what the plan names and is still as planned;
//   - a protected item and an item that is not old are never removed;
//   - batches or not, the drive ends the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "fake_drive/account.h"
#include "http/reason_phrase.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace app {
namespace {

using nlohmann::json;

// The model of the service behind the client's wire, recording the path of every request.
class AccountTransport : public http::Transport {
 public:
  AccountTransport(fake_drive::Account& account, std::vector<std::string>& paths)
      : account_(account), paths_(paths) {}

  base::Result<http::Response> RoundTrip(const http::Request& request) override {
    const auto host = request.url.find("://");
    const auto slash = request.url.find('/', host == std::string::npos ? 0 : host + 3);
    const std::string path = slash == std::string::npos ? "/" : request.url.substr(slash);
    paths_.push_back(path);
    std::string authorization;
    for (const auto& header : request.headers) {
      if (header.name == "Authorization") authorization = header.value;
    }
    const fake_drive::Reply reply = account_.Handle(path, authorization, request.body);
    return http::Response{reply.status, http::StandardStatusText(reply.status), {}, reply.body};
  }

 private:
  fake_drive::Account& account_;
  std::vector<std::string>& paths_;
};

json file(const std::string& id, const std::string& name, int64_t ageHours,
          const std::string& type = "file") {
  return {{"drive_id", "rd"}, {"file_id", id}, {"name", name},
          {"type", type},     {"size", 10},    {"age_hours", ageHours}};
}

constexpr int64_t kOld = 24 * 9;
constexpr int64_t kNew = 1;

// f1 holds old files, one of them protected by "*.zip", and a new one; f2 holds an old
// folder of old files (deleted whole with -deep), an old folder holding a new file (entered
// with -deep) and an old file; f3's listing fails.
json account() {
  return {{"refresh_token", "rt1"},
          {"default_drive_id", "dd"},
          {"resource_drive_id", "rd"},
          {"fail", {{"/adrive/v2/file/list f3", {404, "Not Found"}}}},
          {"folders",
           {{"f1",
             {file("a", "a.txt", kOld), file("b", "b.zip", kOld), file("c", "c.txt", kNew),
              file("d", "d.txt", kOld), file("e", "e.txt", kOld)}},
            {"f2",
             {file("sub", "sub", kOld, "folder"), file("mixed", "mixed", kOld, "folder"),
              file("g", "g.txt", kOld)}},
            {"sub", {file("s1", "s1.txt", kOld), file("s2", "s2.txt", kOld)}},
            {"mixed", {file("x", "x.txt", kOld), file("y", "y.txt", kNew)}},
            {"f3", json::array()}}}};
}

const std::vector<std::string> kFolders = {"f1", "f2", "sub", "mixed"};

bool changesDrive(const std::string& path) {
  return path == "/v3/file/delete" || path == "/v3/batch" || path.starts_with("/v2/recyclebin/");
}

struct Flags {
  bool trash = false;
  bool protect = false;
  bool deep = false;
  bool keepGoing = false;
  bool dryRun = false;

  std::string Name() const {
    std::string name;
    for (const auto& [on, word] : {std::pair{trash, "-trash"},
                                   {protect, "-protect"},
                                   {deep, "-deep"},
                                   {keepGoing, "-keep-going"},
                                   {dryRun, "-dry-run"}}) {
      if (on) name += std::string(" ") + word;
    }
    return name.empty() ? " (none)" : name;
  }
};

enum class Play { kClean, kPlanThenApply, kTrashThenRestore };

// What a drive holds, to compare one played with batches and one without.
struct DriveState {
  std::map<std::string, std::vector<std::string>> folders;
  std::vector<std::string> inBin;
  std::map<std::string, int> deleted;

  bool operator==(const DriveState&) const = default;
};

DriveState stateOf(const fake_drive::Account& service) {
  DriveState state;
  for (const auto& folder : kFolders) {
    auto ids = service.FileIds(folder);
    std::ranges::sort(ids);
    state.folders[folder] = ids;
  }
  state.inBin = service.InBin();
  std::ranges::sort(state.inBin);
  state.deleted = service.DeleteCounts();
  return state;
}

std::set<std::string> present(const fake_drive::Account& service) {
  std::set<std::string> ids;
  for (const auto& folder : {"f1", "f2"}) {
    for (const auto& id : service.FileIds(folder)) ids.insert(id);
  }
  return ids;
}

class Crossing {
 public:
  Crossing(Flags flags, int64_t batch) : flags_(flags), batch_(batch) {
    dir_.Write("mytoken.txt", "rt1");
    dir_.Write("temp_transfer_folder_id.txt", "f1,f2,f3");
  }

  fake_drive::Account service{account(), std::time(nullptr)};
  std::vector<std::string> paths;

  // A run with the combination's options, and `more` on top.
  Outcome Run(const std::function<void(cli::Options&)>& more) {
    cli::Options options;
    options.configDir = dir_.Path();
    options.trash = flags_.trash;
    if (flags_.protect) {
      options.protect = "*.zip";
      options.protectPatterns = {"*.zip"};
    }
    options.deep = flags_.deep;
    options.keepGoing = flags_.keepGoing;
    options.dryRun = flags_.dryRun;
    options.batch = batch_;
    options.logPath = dir_.PathOf("audit.log");
    more(options);
    Env env;
    env.transport = [this](std::chrono::nanoseconds, std::function<bool()>) {
      return std::make_shared<AccountTransport>(service, paths);
    };
    env.clock = std::make_shared<base::FakeClock>();
    env.stopSignal = [] { return 0; };
    return Dispatch(options, env);
  }

  std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }
  const Flags& flags() const { return flags_; }

 private:
  static Outcome Dispatch(cli::Options options, Env& env) {
    if (!options.restoreRun.empty()) {
      options.command = cli::Command::kRestore;
      return app::Restore(options, env);
    }
    if (!options.planPath.empty()) options.command = cli::Command::kPlan;
    if (!options.applyPath.empty()) options.command = cli::Command::kApply;
    return app::Clean(options, env);
  }

  Flags flags_;
  int64_t batch_;
  support::TempDir dir_;
};

// Every warning of a run is one the account calls for: f3's listing, or the planned item
// that changed. Any other (a refusal, a batch address the service has) is a crossing gone
// wrong.
void expectOnlyCalledForWarnings(const Outcome& outcome) {
  for (const auto& warning : outcome.warnings) {
    EXPECT_TRUE(warning.find("\"f3\"") != std::string::npos ||
                warning.find("planned item was left alone: 1 changed") != std::string::npos)
        << "warning: " << warning;
  }
}

// The run ID of the first run the audit log at `path` recorded.
std::string firstRun(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const json record = json::parse(line, nullptr, false);
  return record.is_object() ? record.value("run", "") : "";
}

// Plays `play` with `flags`, asserts what must hold throughout, and returns the drive it
// leaves.
DriveState play(Play play, const Flags& flags, int64_t batch) {
  Crossing c(flags, batch);
  const auto before = present(c.service);
  const bool trashInForce = flags.trash || play == Play::kTrashThenRestore;

  switch (play) {
    case Play::kClean: {
      expectOnlyCalledForWarnings(c.Run([](cli::Options&) {}));
      if (flags.dryRun) {
        EXPECT_TRUE(std::ranges::none_of(c.paths, changesDrive)) << "a dry run changed the drive";
      } else {
        EXPECT_FALSE(present(c.service).contains("a")) << "an old item stayed";
      }
      break;
    }
    case Play::kPlanThenApply: {
      const std::string planPath = c.PathOf("p.plan");
      c.Run([&](cli::Options& o) {
        o.planPath = planPath;
        o.dryRun = false;
      });
      EXPECT_TRUE(std::ranges::none_of(c.paths, changesDrive)) << "-plan changed the drive";
      std::set<std::string> planned;
      std::ifstream plan(planPath);
      for (std::string line; std::getline(plan, line);) {
        const json record = json::parse(line, nullptr, false);
        if (record.is_object() && record.contains("file_id")) {
          planned.insert(record["file_id"].get<std::string>());
        }
      }
      // Between the plan and its apply: a planned item changes, and a new old item comes.
      c.service.EditFolder("f1", [](std::vector<json>& items) {
        for (auto& item : items) {
          if (item["file_id"] == "d") item["size"] = 11;
        }
        items.push_back({{"drive_id", "rd"},
                         {"file_id", "late"},
                         {"name", "late.txt"},
                         {"type", "file"},
                         {"size", 1},
                         {"created_at", "2020-01-01T00:00:00Z"},
                         {"updated_at", "2020-01-01T00:00:00Z"}});
      });
      const auto beforeApply = present(c.service);
      c.paths.clear();
      expectOnlyCalledForWarnings(c.Run([&](cli::Options& o) {
        o.applyPath = planPath;
        o.days = 2;
        o.deep = false;
        o.protect.clear();
        o.protectPatterns.clear();
      }));
      const auto left = present(c.service);
      for (const auto& id : beforeApply) {
        if (left.contains(id)) continue;
        EXPECT_TRUE(planned.contains(id)) << id << " removed though the plan does not name it";
        EXPECT_NE(id, "d") << "an item changed since the plan was removed";
      }
      for (const auto& id : planned) {
        if (flags.dryRun || id == "d" || !beforeApply.contains(id)) continue;
        EXPECT_FALSE(left.contains(id)) << id << " is planned and as planned, but stayed";
      }
      EXPECT_TRUE(present(c.service).contains("late")) << "an unplanned item was removed";
      if (flags.dryRun) {
        EXPECT_TRUE(std::ranges::none_of(c.paths, changesDrive)) << "-apply -dry-run changed it";
      }
      break;
    }
    case Play::kTrashThenRestore: {
      c.Run([](cli::Options& o) { o.trash = true; });
      const std::string runId = firstRun(c.PathOf("audit.log"));
      c.paths.clear();
      expectOnlyCalledForWarnings(c.Run([&](cli::Options& o) {
        o.restoreRun = runId;
        o.trash = false;
        o.protect.clear();
        o.protectPatterns.clear();
        o.deep = false;
        o.keepGoing = false;
      }));
      if (flags.dryRun) {
        EXPECT_TRUE(std::ranges::none_of(c.paths, changesDrive)) << "a dry run changed the drive";
      } else {
        EXPECT_EQ(present(c.service), before) << "the restore did not put everything back";
      }
      break;
    }
  }

  if (trashInForce) {
    EXPECT_TRUE(c.service.DeleteCounts().empty()) << "deleted for good with the bin in force";
  }
  const auto after = present(c.service);
  // A new item is never removed, nor, with -deep, a folder that holds one.
  EXPECT_TRUE(after.contains("c")) << "a new item went";
  if (flags.deep) {
    EXPECT_TRUE(after.contains("mixed")) << "a folder holding a new item went";
  }
  if (flags.protect && play != Play::kTrashThenRestore) {
    EXPECT_TRUE(after.contains("b")) << "a protected item went";
  }
  return stateOf(c.service);
}

TEST(Crossing, WhatMustHoldHoldsForEveryCommandAndCombination) {
  const struct {
    const char* name;
    Play play;
  } plays[] = {{"clean", Play::kClean},
               {"plan then apply", Play::kPlanThenApply},
               {"trash then restore", Play::kTrashThenRestore}};
  for (const auto& p : plays) {
    for (int bits = 0; bits < 32; ++bits) {
      const Flags flags{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                        (bits & 16) != 0};
      SCOPED_TRACE(std::string(p.name) + flags.Name());
      const DriveState alone = play(p.play, flags, 0);
      DriveState batched;
      {
        SCOPED_TRACE("-batch 2");
        batched = play(p.play, flags, 2);
      }
      EXPECT_EQ(alone, batched) << "batches left the drive otherwise than one item a request";
    }
  }
}

}  // namespace
}  // namespace app
