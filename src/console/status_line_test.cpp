/*
 * Checks the exact bytes a status line sends, and the clock format used beside it. Each fixture
 * test builds its own StatusLine on the write end of a pipe, so neither a terminal nor the
 * process-wide line is involved. What Show and Clear wrote is then read back from the other end.
 */
#include "console/status_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace console {
namespace {

// A status line writing into a pipe, and what reached the pipe.
class StatusLineTest : public testing::Test {
 protected:
  // Non-blocking because the write end stays open in this process: reading an empty pipe must fail
  // at once instead of waiting forever.
  void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Drains the pipe, so each call returns only what was written since the one before.
  std::string written() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  int fds_[2];
};

TEST_F(StatusLineTest, RedrawsInPlaceAndErasesOnlyWhatIsShown) {
  StatusLine line(fds_[1], true, 80);
  line.Clear();
  EXPECT_EQ(written(), "");
  line.Show("listing");
  line.Show("deleting 1 of 2");
  EXPECT_EQ(written(), "\rlisting\x1b[K\rdeleting 1 of 2\x1b[K");
  line.Clear();
  // The first Clear reset the shown flag, so this one adds no second erase sequence.
  line.Clear();
  EXPECT_EQ(written(), "\r\x1b[K");
}

TEST_F(StatusLineTest, DisabledWritesNothingAtAll) {
  StatusLine line(fds_[1], false, 80);
  line.Show("listing");
  line.Clear();
  EXPECT_EQ(written(), "");
}

TEST_F(StatusLineTest, CutToOneColumnLessThanTheWidthWithoutSplittingACharacter) {
  // Six columns leave five bytes. In "abcd\xc3\xa9z" the cut would land on \xa9, a continuation
  // byte, so it moves back to four; "a\xe2\x9c\x93z" is exactly five bytes and passes whole.
  struct Case {
    const char* name;
    int columns;
    std::string text;
    std::string shown;
  } const cases[] = {
      {"fits", 6, "abcde", "abcde"},
      {"cut", 6, "abcdef", "abcde"},
      {"cut before a two-byte character", 6, "abcd\xc3\xa9z", "abcd"},
      {"three-byte character kept whole", 6, "a\xe2\x9c\x93z", "a\xe2\x9c\x93z"},
      {"a width of one still shows something", 1, "abc", "a"},
  };
  for (const auto& c : cases) {
    StatusLine line(fds_[1], true, c.columns);
    line.Show(c.text);
    EXPECT_EQ(written(), "\r" + c.shown + "\x1b[K") << c.name;
  }
}

TEST_F(StatusLineTest, WidthComesFromTheTerminalOr80) {
  StatusLine line(fds_[1], true);  // a pipe has no width
  line.Show(std::string(100, 'x'));
  EXPECT_EQ(written(), "\r" + std::string(79, 'x') + "\x1b[K");
}

TEST(ClockDuration, MinutesAndSecondsOrHoursToo) {
  // 20000 seconds are 5 hours (18000), 33 minutes (1980) and 20 seconds; a negative count is
  // raised to zero.
  struct Case {
    long long seconds;
    const char* text;
  } const cases[] = {
      {0, "0:00"},       {1, "0:01"},        {61, "1:01"}, {3599, "59:59"},
      {3600, "1:00:00"}, {20000, "5:33:20"}, {-5, "0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockDuration(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace console
