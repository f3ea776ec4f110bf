#include <gtest/gtest.h>

#include "memdbg.h"

// The start-up check of the libraries: memdbgInfo(4) / 4 must be 4.
TEST(Memdbg, BuildQueryPassesTheStartUpCheck) {
  EXPECT_EQ(memdbgInfo(4), 16);
  EXPECT_EQ(memdbgInfo(4) / 4, 4);
  EXPECT_EQ(memdbgInfo(0), 0);
}
