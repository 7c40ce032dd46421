#include "app/check.h"

#include <map>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/folder_settings.h"
#include "base/quote.h"
#include "config/check.h"
#include "config/config.h"
#include "config/folder_rules.h"
#include "console/output.h"
#include "http/ping.h"
#include "http/url.h"

namespace app {
namespace {

// An address config/ takes must also be one the transport can connect to.
std::vector<config::Finding> checkServiceAddresses(const std::string& dir) {
  std::vector<config::Finding> findings;
  for (std::string_view file : {config::kApiBaseFile, config::kUserBaseFile}) {
    std::string address;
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
  struct Output {
    std::string_view option;
    const std::string& path;
    config::Written written;
  };
  const Output outputs[] = {
      {"-log", options.logPath, config::Written::kAppended},
      {"-metrics", options.metricsPath, config::Written::kReplaced},
      {"-plan", options.planPath, config::Written::kReplaced},
  };
  std::vector<config::Finding> findings;
  for (const Output& output : outputs) {
    if (output.path.empty()) continue;
    if (auto usable = config::CheckOutputFile(output.path, output.written); !usable) {
      findings.push_back({std::string(output.option) + ": cannot write " +
                          base::Quote(output.path) + ": " + usable.error().text});
    }
  }
  return findings;
}

std::vector<config::Finding> checkPingUrl(const std::string& url) {
  if (url.empty()) return {};
  if (auto checked = http::CheckPingUrl(url); !checked) {
    return {{"-ping: invalid value " + base::Quote(url) + ": " + checked.error().text}};
  }
  return {};
}

}  // namespace

CheckReport CheckConfiguration(const cli::Options& options, const civil_time::Time& now,
                               const civil_time::Zone& zone) {
  const std::string& dir = options.configDir;
  std::vector<config::Finding> findings;
  const auto add = [&findings](std::vector<config::Finding> more) {
    for (auto& finding : more) findings.push_back(std::move(finding));
  };
  add(checkServiceAddresses(dir));
  add(config::CheckTokenFile(dir));
  add(config::CheckDriveChoice(dir));
  config::FolderListCheck folderList = config::CheckFolderList(dir);
  add(std::move(folderList.findings));
  config::FolderRulesCheck rules = config::CheckFolderRules(dir, folderList.folderIds);
  add(std::move(rules.findings));
  add(checkOutputFiles(options));
  add(checkPingUrl(options.pingUrl));

  CheckReport report;
  for (auto& finding : findings) {
    if (!finding.note) ++report.problems;
    report.lines.push_back(std::move(finding.text));
  }

  std::map<std::string_view, const config::FolderRule*> ruleFor;
  for (const auto& rule : rules.rules) ruleFor.emplace(rule.folderId, &rule);
  const config::FolderSettings fromOptions = CommandLineSettings(options);
  for (const auto& id : folderList.folderIds) {
    config::FolderSettings settings = fromOptions;
    std::string from;
    if (auto rule = ruleFor.find(id); rule != ruleFor.end()) {
      settings = config::WithRule(fromOptions, *rule->second);
      from = " (" + std::string(config::kFolderRulesFile) + ":" +
             std::to_string(rule->second->line) + ")";
    }
    report.lines.push_back("folder " + base::Quote(id) + ": " + config::SettingsText(settings) +
                           ", cutoff " + civil_time::Cutoff(now, settings.days, zone).Rfc3339(0) +
                           from);
  }
  report.lines.push_back(report.problems == 0 ? std::string("check: no problems")
                         : report.problems == 1
                             ? std::string("check: 1 problem")
                             : "check: " + std::to_string(report.problems) + " problems");
  return report;
}

int Check(const cli::Options& options) {
  const civil_time::Zone zone = civil_time::LocalZone();
  const CheckReport report = CheckConfiguration(options, civil_time::Now(zone), zone);
  for (const auto& line : report.lines) console::PrintLine(line);
  return report.problems == 0 ? base::kExitDone : base::kExitWarned;
}

}  // namespace app
