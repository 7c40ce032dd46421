// -list: the child folders of one folder, one line each, after the same sign-in as a run,
// as a command of the skeleton (app/command.h) that keeps no audit log or metrics.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command.h"
#include "base/quote.h"
#include "clean/drive_items.h"
#include "clean/folder_list.h"
#include "console/output.h"

namespace app {
namespace {

class Listing : public Command {
 public:
  explicit Listing(const cli::Options& options) : options_(options) {}

  // -list reads nothing before it signs in.
  base::Status Prepare(Frame&, run::RunStart&) override { return {}; }
  bool SignsIn() const override { return true; }
  // Nor does it use the folder list or the rules.
  base::Status Configured(Frame&) override { return {}; }

  // The folder is listed completely before a line is printed, so a listing that fails
  // half-way prints no part of it.
  std::expected<run::Tally, clean::Halt> Work(Frame& frame) override {
    frame.Progress().stage = "listing folder " + base::Quote(options_.listFolder);
    std::vector<std::string> lines;
    clean::ServiceItems service(frame.Session().Client());
    auto listed = clean::ListChildFolders(
        service, options_.listFolder,
        [&lines](const drive::File& folder) { lines.push_back(clean::FolderLine(folder)); });
    if (!listed) return std::unexpected(clean::Halt{{}, listed.error().error, false, {}});
    if (frame.Stopping().Asked()) return std::unexpected(clean::HaltForStop());
    for (const auto& line : lines) console::PrintLine(line);
    return run::Tally{};
  }

  void Closing(const run::Tally&) override {}

 private:
  const cli::Options& options_;
};

}  // namespace

Outcome List(const cli::Options& options, Env& env) {
  Listing listing(options);
  Frame frame(options, env, Shape::kListing);
  return frame.Execute(listing);
}

}  // namespace app
