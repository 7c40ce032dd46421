/*
 * Runs a table of reply bodies through ServiceReason and compares the whole text, so joining and
 * masking are checked together.
 */
#include "drive/service_error.h"

#include <gtest/gtest.h>

#include <string>

namespace drive {
namespace {

TEST(ServiceReasonTest, ReadsCodeAndMessageAndNeverATokenTheReplyEchoed) {
  struct Case {
    const char* name;
    std::string body;
    // Empty where the body yields no reason; a code of the wrong type also discards the readable
    // message beside it.
    std::string reason;
  } const cases[] = {
      {"both", R"({"code":"NotFound.File","message":"The resource file cannot be found."})",
       "NotFound.File: The resource file cannot be found."},
      {"code alone", R"({"code":"Forbidden"})", "Forbidden"},
      {"message alone", R"({"message":"too many requests","requestId":"x"})", "too many requests"},
      {"echoed tokens",
       R"({"code":"InvalidParameter","message":"refresh_token old-rt, access ak and old-rt"})",
       "InvalidParameter: refresh_token ***, access *** and ***"},
      {"neither", R"({"error":"x"})", ""},
      {"a portal's page", "<html>Sign in to the Wi-Fi</html>", ""},
      {"an empty body", "", ""},
      {"a code that is no text", R"({"code":400,"message":"bad"})", ""},
  };
  for (const auto& c : cases) {
    // The empty secret goes along in each case: it would match at every position, so it must be
    // skipped.
    EXPECT_EQ(ServiceReason(c.body, {"old-rt", "ak", ""}), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace drive
