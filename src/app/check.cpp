/*
 * Looks over what a command would read and write, and reports every problem together instead of
 * stopping at the first. The command is turned into a set of Reads bits, and these choose the
 * checks; their findings gather in one list, in a fixed order. After the findings come the folders
 * with the settings and cutoff that would apply to them, and last the verdict. The time and zone
 * are passed in, so all cutoffs in a report are counted from the same moment. Check supplies both
 * from the process, prints the lines and turns the verdict into an exit status.
 */
#include "app/check.h"

#include <map>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/folder_settings.h"
#include "app/plan_mode.h"
#include "base/quote.h"
#include "config/check.h"
#include "config/config.h"
#include "config/folder_rules.h"
#include "console/output.h"
#include "http/ping.h"
#include "http/url.h"
#include "report/audit_log_reader.h"

namespace app {
namespace {

// An address config/ takes must also be one the transport can connect to.
std::vector<config::Finding> checkServiceAddresses(const std::string& dir) {
  std::vector<config::Finding> findings;
  for (std::string_view file : {config::kApiBaseFile, config::kUserBaseFile}) {
    std::string address;
    // A file that cannot be read gives its own finding and is not parsed as well, so one file
    // yields at most one finding. An empty address gives none.
    if (auto read = config::ReadServiceAddress(dir, file, &address); !read) {
      findings.push_back({read.error().text});
    } else if (!address.empty()) {
      if (auto parsed = http::ParseUrl(address); !parsed) {
        findings.push_back({std::string(file) + ": " + base::Quote(address) +
                            " cannot be parsed: " + parsed.error().text});
      }
    }
  }
  return findings;
}

// The options that name a file a run writes, each checked as the run would write it. A
// new output option belongs here, so that the check finds what would stop the run.
std::vector<config::Finding> checkOutputFiles(const cli::Options& options) {
  // `path` refers into `options`, so this table must not outlive the call.
  struct Output {
    std::string_view option;
    const std::string& path;
    config::Written written;
  };
  // The log is added to, while the metrics and plan files are written anew, and the check has to
  // try each in its own way.
  const Output outputs[] = {
      {"-log", options.logPath, config::Written::kAppended},
      {"-metrics", options.metricsPath, config::Written::kReplaced},
      {"-plan", options.planPath, config::Written::kReplaced},
  };
  std::vector<config::Finding> findings;
  for (const Output& output : outputs) {
    // An empty path means the option was not given, so there is nothing to check.
    if (output.path.empty()) continue;
    if (auto usable = config::CheckOutputFile(output.path, output.written); !usable) {
      findings.push_back({std::string(output.option) + ": cannot write " +
                          base::Quote(output.path) + ": " + usable.error().text});
    }
  }
  return findings;
}

// An empty URL means no pings and no finding.
std::vector<config::Finding> checkPingUrl(const std::string& url) {
  if (url.empty()) return {};
  if (auto checked = http::CheckPingUrl(url); !checked) {
    return {{"-ping: invalid value " + base::Quote(url) + ": " + checked.error().text}};
  }
  return {};
}

// What a command reads before it sends anything, so what its check looks at.
enum Reads : unsigned {
  // Each value is a bit of its own, so that a command's reads can be joined with | and tested one
  // by one with &.
  kSignIn = 1U,        // the service addresses, the token and the drive choice
  kFolders = 1U << 1,  // the folder list and the rules file
  kOutputs = 1U << 2,  // the files it writes and the -ping URL
  kPlanFile = 1U << 3,
  kMovedItems = 1U << 4,  // the run to undo, in the -log file
};

// -apply has kPlanFile in place of kFolders, since its folders and their settings come from the
// plan.
unsigned readsOf(const cli::Options& options) {
  struct Row {
    cli::Command command;
    unsigned reads;
  };
  static constexpr Row kRows[] = {
      {cli::Command::kClean, kSignIn | kFolders | kOutputs},
      {cli::Command::kPlan, kSignIn | kFolders | kOutputs},
      {cli::Command::kApply, kSignIn | kPlanFile | kOutputs},
      {cli::Command::kRestore, kSignIn | kMovedItems | kOutputs},
      {cli::Command::kList, kSignIn},
  };
  // A command without a row keeps 0: no check would run and the report would say "check: no
  // problems". A new command therefore needs a row above.
  unsigned reads = 0;
  for (const Row& row : kRows) {
    if (row.command == options.command) reads = row.reads;
  }
  // A restore's dry run only reads the log: it does not sign in.
  if (options.command == cli::Command::kRestore && options.dryRun) reads &= ~kSignIn;
  return reads;
}

// `from` is empty, or names the source in brackets with its own leading space.
std::string folderLine(std::string_view id, const config::FolderSettings& settings,
                       const civil_time::Time& cutoff, const std::string& from) {
  return "folder " + base::Quote(id) + ": " + config::SettingsText(settings) + ", cutoff " +
         cutoff.Rfc3339(0) + from;
}

// Each folder with the options' settings, or its rule's.
std::vector<std::string> ruleFolderLines(const cli::Options& options,
                                         const std::vector<std::string>& folderIds,
                                         const std::vector<config::FolderRule>& rules,
                                         const civil_time::Time& now,
                                         const civil_time::Zone& zone) {
  // Keys and values point into `rules`, which must stay unchanged while the map is in use. emplace
  // keeps the first entry, so if a folder had two rules the earlier one would count.
  std::map<std::string_view, const config::FolderRule*> ruleFor;
  for (const auto& rule : rules) ruleFor.emplace(rule.folderId, &rule);
  const config::FolderSettings fromOptions = CommandLineSettings(options);
  std::vector<std::string> lines;
  for (const auto& id : folderIds) {
    // Starts from the options again for each folder, so that one folder's rule does not leak into
    // the next.
    config::FolderSettings settings = fromOptions;
    std::string from;
    if (auto rule = ruleFor.find(id); rule != ruleFor.end()) {
      settings = config::WithRule(fromOptions, *rule->second);
      from = " (" + std::string(config::kFolderRulesFile) + ":" +
             std::to_string(rule->second->line) + ")";
    }
    lines.push_back(folderLine(id, settings, civil_time::Cutoff(now, settings.days, zone), from));
  }
  return lines;
}

// Each of the plan's folders with the settings and cutoff it was made with, which -apply
// keeps whatever the options and the rules say now.
std::vector<std::string> planFolderLines(const clean::Plan& plan, const std::string& path,
                                         const civil_time::Time& now,
                                         const civil_time::Zone& zone) {
  std::vector<std::string> lines;
  for (const auto& folder : plan.head.folders) {
    // An entry of the plan's head may be empty, and reading its settings would then be undefined.
    if (!folder) continue;
    const config::FolderSettings settings = clean::SettingsOf(*folder);
    // The plan's cutoff wins over its days; only a folder planned without one has it counted back
    // from `now`.
    const civil_time::Time cutoff =
        settings.cutoff ? *settings.cutoff : civil_time::Cutoff(now, settings.days, zone);
    lines.push_back(folderLine(folder->folder, settings, cutoff, " (" + path + ")"));
  }
  return lines;
}

}  // namespace

CheckReport CheckConfiguration(const cli::Options& options, const civil_time::Time& now,
                               const civil_time::Zone& zone) {
  const std::string& dir = options.configDir;
  const unsigned reads = readsOf(options);
  std::vector<config::Finding> findings;
  const auto add = [&findings](std::vector<config::Finding> more) {
    for (auto& finding : more) findings.push_back(std::move(finding));
  };
  if ((reads & kSignIn) != 0) {
    add(checkServiceAddresses(dir));
    add(config::CheckTokenFile(dir));
    add(config::CheckDriveChoice(dir));
  }
  // Stays empty for a command that reads neither the folder list nor a plan.
  std::vector<std::string> folderLines;
  if ((reads & kFolders) != 0) {
    config::FolderListCheck folderList = config::CheckFolderList(dir);
    // Only the findings are moved out. The folder ids are still needed, by the rules check and by
    // the folder lines.
    add(std::move(folderList.findings));
    config::FolderRulesCheck rules = config::CheckFolderRules(dir, folderList.folderIds);
    add(std::move(rules.findings));
    folderLines = ruleFolderLines(options, folderList.folderIds, rules.rules, now, zone);
  }
  if ((reads & kPlanFile) != 0) {
    // A plan that cannot be loaded becomes a finding, and the report then has no folder lines.
    if (auto plan = LoadPlan(options, now); plan) {
      folderLines = planFolderLines(*plan, options.applyPath, now, zone);
    } else {
      findings.push_back({plan.error().text});
    }
  }
  if ((reads & kMovedItems) != 0) {
    // Only whether the run's items can be read matters here; the items themselves are dropped.
    if (auto moved = report::ReadMovedItems(options.logPath, options.restoreRun); !moved) {
      findings.push_back({moved.error().text});
    }
  }
  if ((reads & kOutputs) != 0) {
    add(checkOutputFiles(options));
    add(checkPingUrl(options.pingUrl));
  }

  CheckReport report;
  for (auto& finding : findings) {
    // A note is shown but not counted: one note and one problem give two lines, then "check: 1
    // problem".
    if (!finding.note) ++report.problems;
    report.lines.push_back(std::move(finding.text));
  }
  for (auto& line : folderLines) report.lines.push_back(std::move(line));
  report.lines.push_back(report.problems == 0 ? std::string("check: no problems")
                         : report.problems == 1
                             ? std::string("check: 1 problem")
                             : "check: " + std::to_string(report.problems) + " problems");
  return report;
}

int Check(const cli::Options& options) {
  // Fetched once, so that the current time and the cutoffs use the same zone.
  const civil_time::Zone zone = civil_time::LocalZone();
  const CheckReport report = CheckConfiguration(options, civil_time::Now(zone), zone);
  for (const auto& line : report.lines) console::PrintLine(line);
  // The status tells only whether there were problems; how many is in the last line printed.
  return report.problems == 0 ? base::kExitDone : base::kExitWarned;
}

}  // namespace app
