/*
 * Checks two scene list lookups against answers planted through test hooks: a frame offset shifted
 * by a delta set per id, and a record of a missing effect. Both tests reset the hooks' shared
 * state before they rely on it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "qnnewscenelist.h"
#include "qnnewscenelist_test.h"

TEST(SceneList, FrameOffsetsFollowTheSetUp) {
  qnnewscenelistTestReset();
  EXPECT_EQ(nslGetVideoFrameOffset(3, 100), 100);
  qnnewscenelistTestSetFrameDelta(3, -40);
  EXPECT_EQ(nslGetVideoFrameOffset(3, 100), 60);
  EXPECT_EQ(nslGetVideoFrameOffset(4, 100), 100);
  // Calls are counted from the reset, including the two that had no delta to apply.
  EXPECT_EQ(qnnewscenelistTestFrameOffsetCalls(), 3);
}

TEST(SceneList, MissingEffectsAreFoundByName) {
  qnnewscenelistTestReset();
  // Looked up by name at run time, so the symbol must be visible to the dynamic linker.
  auto find = reinterpret_cast<decltype(&nslGetMissingFX)>(dlsym(RTLD_DEFAULT, "nslGetMissingFX"));
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find(77), nullptr);
  qnnewscenelistTestSetMissingFX(77, 0x1234, 9);
  NslMissingFX* info = find(77);
  ASSERT_NE(info, nullptr);
  // The callers read the two words at bytes 12 and 20 of the record.
  uint32_t group = 0, effect = 0;
  std::memcpy(&group, reinterpret_cast<const unsigned char*>(info) + 12, 4);
  std::memcpy(&effect, reinterpret_cast<const unsigned char*>(info) + 20, 4);
  EXPECT_EQ(group, 9u);
  EXPECT_EQ(effect, 0x1234u);

  EXPECT_EQ(qnnewscenelistTestSetPresent("nslGetVideoFrameOffset", 0), -1);
  qnnewscenelistTestReset();
}
