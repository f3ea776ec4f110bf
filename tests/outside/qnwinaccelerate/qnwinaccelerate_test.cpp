// The stand-in never converts: each routine says so and leaves the
// destination alone, so its callers always take their own pixel loops.
#include <gtest/gtest.h>

#include <vector>

#include "qnwinaccelerate.h"

TEST(Qnwinaccelerate, EveryRoutineReportsItDidNotConvert) {
  using Routine = int (*)(const void*, void*, int32_t, int32_t, int32_t, int32_t, int32_t);
  const Routine routines[] = {sseYUYVtoARGB, sseYUVAtoARGB, sseYUV24toARGB};
  std::vector<uint8_t> src(64, 0x80);
  for (Routine routine : routines) {
    for (int studio : {0, 1}) {
      std::vector<uint32_t> dst(8, 0xDEADBEEF);
      EXPECT_EQ(routine(src.data(), dst.data(), 16, 16, 4, 2, studio), -1);
      for (uint32_t p : dst) EXPECT_EQ(p, 0xDEADBEEFu);
    }
  }
}
