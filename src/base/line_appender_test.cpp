/*
 * Drives LineAppender against a real temporary file while a script decides how much each write
 * takes or which errno it fails with. The tests then read the file back, so they check both the
 * error returned and the bytes left behind. A last test covers the descriptor wrapper the appender
 * owns: moving it, closing it and reporting a failed close.
 */
#include "base/line_appender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace base {
namespace {

// A log file with one whole line in it, and a writer whose writes follow a script: each
// entry is how many bytes a write takes (the rest of the data when larger), or -errno.
struct ScriptedLog {
  support::TempDir dir;
  std::string path = dir.Path() + "/log";
  std::vector<ssize_t> script;
  // Must stay the last member: open() needs path, which needs dir, and members are initialized in
  // the order they are declared. The lambda holds this, so a ScriptedLog must stay where it was
  // built.
  LineAppender log{open(), [this](int fd, const void* data, size_t size) -> ssize_t {
                     if (script.empty()) return ::write(fd, data, size);
                     const ssize_t step = script.front();
                     script.erase(script.begin());
                     if (step < 0) {
                       errno = static_cast<int>(-step);
                       return -1;
                     }
                     // The bytes allowed really reach the file, so a cut write leaves a fragment
                     // that Append has to remove.
                     return ::write(fd, data, std::min(size, static_cast<size_t>(step)));
                   }};

  UniqueFd open() {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_TRUE(fd.Valid());
    // The first line goes through a separate appender on a duplicate descriptor, so it uses no
    // script entry, and closing the duplicate leaves fd open.
    EXPECT_TRUE(LineAppender(UniqueFd(::dup(fd.Get()))).Append("first\n").has_value());
    return fd;
  }
  std::string content() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(LineAppender, ALineIsWrittenWholeOrTakenBack) {
  struct Case {
    const char* name;
    std::vector<ssize_t> script;
    int error;  // 0: the line is written
    const char* content;
  } cases[] = {
      {"one write", {}, 0, "first\nsecond\n"},
      {"cut short, then the rest", {3}, 0, "first\nsecond\n"},
      {"cut short, then a full disk", {3, -ENOSPC}, ENOSPC, "first\n"},
      {"cut short twice", {3, 2}, EIO, "first\n"},
      {"nothing taken, then a failure", {0, -EFBIG}, EFBIG, "first\n"},
      {"refused at once", {-ENOSPC}, ENOSPC, "first\n"},
  };
  for (const auto& c : cases) {
    ScriptedLog log;
    log.script = c.script;
    // With the script {3, 2}, the seven bytes of the line lose 3 and then 2 to the file; the
    // second short write sets no errno, so the error is EIO, and TakeBack removes 7 - 4 + 2 = 5
    // bytes.
    const auto appended = log.log.Append("second\n");
    EXPECT_EQ(appended.has_value() ? 0 : appended.error(), c.error) << c.name;
    EXPECT_EQ(log.content(), c.content) << c.name;
  }
}

TEST(LineAppender, TakesBackTheLastLineAndSyncs) {
  ScriptedLog log;
  ASSERT_TRUE(log.log.Append("second\n").has_value());
  ASSERT_TRUE(log.log.TakeBack(7).has_value());
  EXPECT_EQ(log.content(), "first\n");
  // Only the 6 bytes of the first line are left, so asking for 100 is refused before anything is
  // truncated.
  EXPECT_FALSE(log.log.TakeBack(100).has_value());
  EXPECT_TRUE(log.log.Sync().has_value());
}

TEST(UniqueFd, ClosesOnceAndReportsAFailedClose) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    UniqueFd read(fds[0]);
    UniqueFd moved = std::move(read);
    EXPECT_FALSE(read.Valid());
    EXPECT_EQ(moved.Get(), fds[0]);
  }
  // F_GETFD fails on a closed descriptor, which shows that leaving the scope closed the read end
  // while the write end stayed open.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  EXPECT_NE(::fcntl(fds[1], F_GETFD), -1);
  UniqueFd write(fds[1]);
  EXPECT_TRUE(write.Close().has_value());
  EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);
  UniqueFd none(fds[1]);
  EXPECT_EQ(none.Close().error(), EBADF);
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
}

}  // namespace
}  // namespace base
