// The built binary, run as a user would: what it writes where, and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "version.h"

namespace {

// Status keeps its -1 unless the child exits by itself, so a pipe that could not be made or a
// child killed by a signal never looks like a real exit status.
struct BinaryRun {
  int status = -1;
  std::string out, err;
};

// Takes over the descriptor: it reads until end of file, then closes it. A read interrupted by a
// signal is tried again; another error ends the loop with the text gathered so far.
std::string drain(int fd) {
  std::string text;
  std::array<char, 4096> buffer;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) != 0;) {
    if (n > 0)
      text.append(buffer.data(), static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fd);
  return text;
}

// The binary's command line, after the emulator that runs it in a cross build (an
// absolute path and its options, separated by spaces; empty in a native build).
std::vector<std::string> commandLine(std::vector<std::string> args) {
  args.insert(args.begin(), DRIVE_SWEEP_BINARY);
  std::vector<std::string> launcher;
  // Extraction splits on whitespace, so a launcher of only spaces adds no words and the binary
  // stays first.
  std::istringstream words(DRIVE_SWEEP_LAUNCHER);
  for (std::string word; words >> word;) launcher.push_back(word);
  // Goes in last so that the launcher's words come before the binary: launcher, its options,
  // binary, then the test's arguments.
  args.insert(args.begin(), launcher.begin(), launcher.end());
  return args;
}

// Output is small, so reading stdout to its end before stderr cannot block the child.
BinaryRun runBinary(std::vector<std::string> args) {
  args = commandLine(std::move(args));
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until execv has used
  // them. The null pointer added next is the end mark execv needs.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  // Close-on-exec drops the child's original pipe ends at execv, while the copies dup2 makes on
  // stdout and stderr lack the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  BinaryRun run;
  // Reading ends only when no write end is left open, which is why the parent closes its own two
  // before this.
  run.out = drain(out[0]);
  run.err = drain(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A binary that could not be executed shows up as 127, from the child's _exit.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The usage text names the program by the path it was started with, so the expected text is built
// from the same macro that commandLine uses.
const std::string kUsage = std::string("Usage of ") + DRIVE_SWEEP_BINARY +
                           ":\n"
                           "  -days int\n"
                           "    \tDays (default 2)\n"
                           "  -dry-run\n"
                           "    \tList and report what would be deleted, but delete nothing\n"
                           "  -list string\n"
                           "    \tPrint the ID and name of each folder inside this folder ID "
                           "(root: the top of the drive), delete nothing and exit\n"
                           "  -log string\n"
                           "    \tAppend a JSON line for each event of the run to this file\n"
                           "  -max-delete int\n"
                           "    \tDelete at most this many items in one run; -1 for no limit "
                           "(default -1)\n"
                           "  -retries int\n"
                           "    \tTry a request that failed for a passing reason up to this many "
                           "more times\n"
                           "  -src string\n"
                           "    \tConfig directory (default \"./\")\n"
                           "  -timeout duration\n"
                           "    \tGive up on a request that receives nothing for this long; 0 for "
                           "no limit (default 1m0s)\n"
                           "  -version\n"
                           "    \tPrint the version and exit\n";

// Help takes the same way out of main as a bad option, with text on stderr and an early return;
// only the exit status differs.
TEST(BinaryTest, HelpWritesUsageToStderrAndExits0) {
  BinaryRun run = runBinary({"-h"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kUsage);
}

// A leading zero makes the value invalid; it must not be read as 8. The message comes first and
// the full usage follows it.
TEST(BinaryTest, BadOptionWritesMessageAndUsageAndExits2) {
  BinaryRun run = runBinary({"-days", "08"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "invalid value \"08\" for flag -days: parse error\n" + kUsage);
}

TEST(BinaryTest, BadBoolValueWritesMessageAndUsageAndExits2) {
  BinaryRun run = runBinary({"-dry-run=yes"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "invalid boolean value \"yes\" for -dry-run: parse error\n" + kUsage);
}

// Covers one dash, two dashes with an explicit value, and the option placed after another one.
TEST(BinaryTest, VersionPrintsTheProjectVersionAndReadsNothing) {
  // The directory does not exist: the version is printed before anything is read.
  for (auto args : std::vector<std::vector<std::string>>{
           {"-version"}, {"--version=true", "-src", "/nonexistent/dir"}, {"-days=1", "-version"}}) {
    BinaryRun run = runBinary(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "drive-sweep " DRIVE_SWEEP_VERSION "\n");
    // An empty stderr shows that the missing directory was not complained about.
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
