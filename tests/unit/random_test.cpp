/*
 * Asks for 0, 1, 16 and 1048576 random bytes and expects exactly that many, then expects two
 * 16-byte draws to differ; equality by chance is 1 in 2^128.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

namespace {

TEST(SecureRandomTest, GivesTheLengthAskedAndFreshBytes) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{16}, size_t{1} << 20}) {
    SCOPED_TRACE(n);
    auto bytes = platform::secureRandomBytes(n);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(bytes->size(), n);
  }
  auto first = platform::secureRandomBytes(16);
  auto second = platform::secureRandomBytes(16);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
}

}  // namespace
