/*
 * Runs WriteFileAtomic on real files in a temporary directory and checks what is left on disk:
 * content, permission bits, owner, links and the number of directory entries. A leftover sibling
 * file would show in that number, after a success as after a failure. What runs depends on the
 * user: two tests need root and one needs an ordinary user. Failures come from the system itself,
 * through a link loop, a file size limit, a closed directory or a missing one.
 */
#include "base/atomic_write.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir_test.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// An owner and group that no account of a test machine is likely to hold.
constexpr uid_t kOtherUid = 4242;
constexpr gid_t kOtherGid = 4343;

class WriteFileAtomicTest : public support::TempDirTest {
 protected:
  static unsigned mode(const std::string& file) {
    struct stat status;
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
  }
  static std::pair<uid_t, gid_t> owner(const std::string& file) {
    struct stat status;
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return {status.st_uid, status.st_gid};
  }
  // Counts the direct children of the root; `{}` becomes the end iterator. One replaced file gives
  // 1, a forgotten temporary beside it gives 2.
  size_t entries() const { return std::distance(fs::directory_iterator(dir_.Root()), {}); }
};

TEST_F(WriteFileAtomicTest, NewFileIsPrivate) {
  ASSERT_TRUE(WriteFileAtomic(path("mytoken.txt"), "new"));
  EXPECT_EQ(read(path("mytoken.txt")), "new");
  EXPECT_EQ(mode(path("mytoken.txt")), 0600u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(WriteFileAtomicTest, ExistingFileKeepsItsMode) {
  // Must be longer than the new text: written over in place without truncation, it would read "new
  // content that is longer".
  write("mytoken.txt", "old content that is longer");
  fs::permissions(path("mytoken.txt"), fs::perms(0640));
  ASSERT_TRUE(WriteFileAtomic(path("mytoken.txt"), "new"));
  EXPECT_EQ(read(path("mytoken.txt")), "new");
  EXPECT_EQ(mode(path("mytoken.txt")), 0640u);
}

TEST_F(WriteFileAtomicTest, RootKeepsAnotherUsersOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  write("mytoken.txt", "old");
  ASSERT_EQ(::chown(path("mytoken.txt").c_str(), kOtherUid, kOtherGid), 0);
  fs::permissions(path("mytoken.txt"), fs::perms(0640));
  ASSERT_TRUE(WriteFileAtomic(path("mytoken.txt"), "new"));
  EXPECT_EQ(read(path("mytoken.txt")), "new");
  EXPECT_EQ(owner(path("mytoken.txt")), std::make_pair(kOtherUid, kOtherGid));
  EXPECT_EQ(mode(path("mytoken.txt")), 0640u);
  EXPECT_EQ(entries(), 1u);
}

// Without the right to give the file away the write still succeeds: the file goes to the
// writer, and group bits are cleared unless the writer could keep the group.
TEST_F(WriteFileAtomicTest, WriterWhoMayNotChownStillWritesAndGrantsNoNewGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's file";
  constexpr uid_t kWriter = 65534;
  constexpr gid_t kWriterGroup = 65534;
  struct Case {
    std::string name;
    std::vector<gid_t> writerGroups;  // besides kWriterGroup
    unsigned oldMode;
    std::pair<uid_t, gid_t> wantOwner;
    // 0664 without the group's bits (0060) is 0604; the bits for others stay.
    unsigned wantMode;
  } const cases[] = {
      {"writer not in the group", {}, 0664, {kWriter, kWriterGroup}, 0604},
      {"writer in the group", {kOtherGid}, 0664, {kWriter, kOtherGid}, 0664},
  };
  fs::permissions(dir_.Root(), fs::perms::all);  // the writer creates the sibling file here
  for (const auto& c : cases) {
    // Owner and mode are set again for each case because the write before changed them: the first
    // case leaves 65534:65534 and 0604.
    write("mytoken.txt", "old");
    ASSERT_EQ(::chown(path("mytoken.txt").c_str(), kOtherUid, kOtherGid), 0);
    fs::permissions(path("mytoken.txt"), fs::perms(c.oldMode));
    // Giving up root cannot be undone, so a child does it and then writes, while the parent keeps
    // the rights to check this case and set up the next.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<gid_t> groups = c.writerGroups;
      groups.push_back(kWriterGroup);
      // setuid comes last: once the user is no longer root, setgroups and setgid would be refused.
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kWriterGroup) != 0 ||
          ::setuid(kWriter) != 0) {
        ::_exit(3);
      }
      ::_exit(WriteFileAtomic(path("mytoken.txt"), "new") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    ASSERT_EQ(WEXITSTATUS(status), 0) << c.name;
    EXPECT_EQ(read(path("mytoken.txt")), "new") << c.name;
    EXPECT_EQ(owner(path("mytoken.txt")), c.wantOwner) << c.name;
    EXPECT_EQ(mode(path("mytoken.txt")), c.wantMode) << c.name;
    EXPECT_EQ(entries(), 1u) << c.name;
  }
}

TEST_F(WriteFileAtomicTest, LinkStaysAndItsTargetIsReplaced) {
  fs::create_directories(dir_ / "store" / "deep");
  write("store/deep/token", "old");
  // A chain: mytoken.txt -> store/hop -> deep/token (relative to the link's directory).
  fs::create_symlink("deep/token", dir_ / "store" / "hop");
  fs::create_symlink("store/hop", dir_ / "mytoken.txt");
  ASSERT_TRUE(WriteFileAtomic(path("mytoken.txt"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "mytoken.txt"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "store" / "hop"));
  // The inner link must be resolved from store/, where it lies; taken from the root, "deep/token"
  // would name a file that does not exist.
  EXPECT_EQ(read(path("store/deep/token")), "new");
}

TEST_F(WriteFileAtomicTest, LinkLoopIsAnError) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  auto written = WriteFileAtomic(path("a"), "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "open " + path("a") + ": too many levels of symbolic links");
}

TEST_F(WriteFileAtomicTest, FailedWriteLeavesOldFileAndNoTemporary) {
  write("mytoken.txt", "old");
  // A file size limit makes the write fail part-way, even for root.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default; when it is ignored, a write past the limit returns an
  // error instead.
  auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without root. Of the 100 bytes at
  // most 4 fit.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = WriteFileAtomic(path("mytoken.txt"), std::string(100, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, savedSignal);

  // The limit and the signal are restored before this point, since a failed ASSERT returns at once
  // and would leave later tests unable to grow a file past 4 bytes.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "write " + path("mytoken.txt") + ": file too large");
  EXPECT_EQ(read(path("mytoken.txt")), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(WriteFileAtomicTest, UnwritableDirectoryFailsAndKeepsOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to any directory";
  write("mytoken.txt", "old");
  // Read and search without write: the directory can still be listed and its file read, but no
  // sibling can be created in it.
  fs::permissions(dir_.Root(), fs::perms::owner_read | fs::perms::owner_exec);
  auto written = WriteFileAtomic(path("mytoken.txt"), "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text,
            "create temporary file for " + path("mytoken.txt") + ": permission denied");
  EXPECT_EQ(read(path("mytoken.txt")), "old");
}

TEST_F(WriteFileAtomicTest, MissingDirectoryFails) {
  auto written = WriteFileAtomic(path("absent/mytoken.txt"), "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "create temporary file for " + path("absent/mytoken.txt") +
                                      ": no such file or directory");
}

}  // namespace
}  // namespace base
