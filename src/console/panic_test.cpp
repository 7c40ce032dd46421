#include "console/panic.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(PanicDeathTest, TellsTheStageTheRequestsAndTheToken) {
  EXPECT_EXIT(
      Panic(base::Error{"404 Not Found"},
            {"listing folder \"f2\" (2 of 3 in temp_transfer_folder_id.txt), page 3", 7, true}),
      testing::ExitedWithCode(2),
      "^panic: 404 Not Found\n\nstage: listing folder \"f2\" \\(2 of 3 in "
      "temp_transfer_folder_id.txt\\), page 3\nrequests: 7 sent\ntoken: a rotated refresh "
      "token was stored\n$");
  EXPECT_EQ(FatalDump({"signing in", 0, false}),
            "stage: signing in\nrequests: 0 sent\ntoken: no rotated refresh token was stored\n");
}

}  // namespace
}  // namespace console
