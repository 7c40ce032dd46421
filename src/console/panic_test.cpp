#include "console/panic.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(PanicDeathTest, WritesTheTextAnEmptyLineAndAStackThenExits2) {
  EXPECT_EXIT(Panic(base::Error{"stat mytoken.txt: no such file or directory"}),
              testing::ExitedWithCode(2),
              "^panic: stat mytoken.txt: no such file or directory\n\nstack:\n.+");
}

}  // namespace
}  // namespace console
