/*
 * Pins the exact text a fatal stop leaves behind. The death test runs Panic to its end and matches
 * exit status and standard error, while the other checks call FatalDump directly and compare the
 * string it returns. Together they cover both token wordings, an error with no details, and
 * several details in order.
 */
#include "console/panic.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(PanicDeathTest, TellsTheStageTheRequestsAndTheToken) {
  // EXPECT_EXIT runs Panic in a child process, so the test itself survives the exit. The pattern
  // is a regular expression, hence the escaped parentheses, and its anchors make stray output
  // before or after the dump fail the test.
  EXPECT_EXIT(
      Panic(base::Error{"404 Not Found"},
            {"listing folder \"f2\" (2 of 3 in temp_transfer_folder_id.txt), page 3", 7, true}),
      testing::ExitedWithCode(2),
      "^panic: 404 Not Found\n\nstage: listing folder \"f2\" \\(2 of 3 in "
      "temp_transfer_folder_id.txt\\), page 3\nrequests: 7 sent\ntoken: a rotated refresh "
      "token was stored\n$");
  EXPECT_EQ(FatalDump(base::Error{"400 Bad Request"}, {"signing in", 0, false}),
            "stage: signing in\nrequests: 0 sent\ntoken: no rotated refresh token was stored\n");
}

// A detail (a service's own text among them) reaches the terminal as one printable line of
// bounded length, whatever the reply held.
TEST(FatalDumpTest, ShowsEachDetailPrintableAndCutInOrder) {
  // Returns what follows the 9 characters of "service: " up to the line's end, or "(none)" when
  // the dump has no such line.
  const auto serviceLine = [](std::string service) {
    base::Error error{"400 Bad Request"};
    error.details = {{"service", std::move(service)}};
    const std::string dump = FatalDump(error, {"signing in", 1, false});
    const auto at = dump.find("service: ");
    return at == std::string::npos ? std::string("(none)")
                                   : dump.substr(at + 9, dump.find('\n', at) - at - 9);
  };
  EXPECT_EQ(serviceLine("InvalidParameter: bad token"), "InvalidParameter: bad token");
  // Newline, carriage return, escape and each invalid byte become one "?" apiece; "[2J" stays,
  // being plain text without its escape.
  EXPECT_EQ(serviceLine("a\nb\r\x1b[2Jc\xff\xfe"), "a?b??[2Jc??");
  EXPECT_EQ(serviceLine("Ungültig: 令牌无效"), "Ungültig: 令牌无效");
  EXPECT_EQ(serviceLine(""), "(none)");
  // Cut at 200 bytes, never inside a character: 66 three-byte characters are 198 bytes.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "令";
  EXPECT_EQ(serviceLine(wide).size(), 198u);
  EXPECT_EQ(serviceLine(std::string(500, 'x')), std::string(200, 'x'));

  base::Error refused{"400 Bad Request"};
  refused.details = {
      {"service", "InvalidParameter.RefreshToken: The input refresh_token is invalid."},
      {"hint", "sign in again"}};
  EXPECT_EQ(FatalDump(refused, {"signing in", 1, false}),
            "stage: signing in\nrequests: 1 sent\ntoken: no rotated refresh token was stored\n"
            "service: InvalidParameter.RefreshToken: The input refresh_token is invalid.\n"
            "hint: sign in again\n");
}

}  // namespace
}  // namespace console
