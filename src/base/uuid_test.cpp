#include "base/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace base {
namespace {

TEST(UuidTest, IsAVersion4UuidInLowerCase) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = NewUuid();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UuidTest, SetsVersionAndVariantBitsOverWhateverTheBytesHold) {
  std::array<uint8_t, 16> ones;
  ones.fill(0xff);
  EXPECT_EQ(UuidFromBytes(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(UuidFromBytes({}), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace base
