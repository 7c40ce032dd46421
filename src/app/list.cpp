// -list: the child folders of one folder, one line each, after the same sign-in as a run.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/session.h"
#include "base/quote.h"
#include "clean/drive.h"
#include "clean/folder_list.h"
#include "console/output.h"
#include "report/console_report.h"

namespace app {

Outcome List(const cli::Options& options, Env& env) {
  Session session(options, env);
  report::WarningLines warningLines;
  session.observers.Add(warningLines);
  if (auto read = session.ReadConfig(); !read) return session.Stop(read.error());
  if (auto signedIn = session.SignIn(); !signedIn) return session.Stop(signedIn.error());
  session.progress.stage = "listing folder " + base::Quote(options.listFolder);

  // The folder is listed completely before a line is printed, so a listing that fails
  // half-way prints no part of it.
  std::vector<std::string> lines;
  clean::ServiceDrive service(session.Client());
  auto listed = clean::ListChildFolders(
      service, options.listFolder,
      [&lines](const drive::File& folder) { lines.push_back(clean::FolderLine(folder)); });
  if (!listed) return session.Stop(listed.error());
  for (const auto& line : lines) console::PrintLine(line);
  console::PrintLine("Done!");
  Outcome outcome = session.Finish({});
  outcome.completed = true;
  return outcome;
}

}  // namespace app
