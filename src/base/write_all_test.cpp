#include "base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace base {
namespace {

// More than a pipe holds at once, so the writer sees partial writes while a reader drains.
TEST(WriteAllTest, WritesEverythingThroughPartialWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  });
  const auto written = WriteAll(fds[1], data);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(written.has_value());
  EXPECT_EQ(received.size(), data.size());
}

TEST(WriteAllTest, FailureCarriesTheErrno) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A read end is not writable.
  const auto written = WriteAll(fds[0], "x");
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), EBADF);
  EXPECT_TRUE(WriteAll(fds[1], "").has_value());  // nothing to write touches nothing
}

TEST(ReadAllTest, ReadsToTheEndAndStopsPastTheLimit) {
  const std::string data(20000, 'z');
  for (const auto& [limit, whole] : {std::pair{data.size(), true}, {data.size() - 1, false}}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      (void)WriteAll(fds[1], data);
      ::close(fds[1]);
    });
    const auto read = ReadAll(fds[0], limit);
    writer.join();
    ::close(fds[0]);
    if (whole) {
      EXPECT_EQ(read, data);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), EFBIG);
    }
  }
}

}  // namespace
}  // namespace base
