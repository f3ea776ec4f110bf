#include <gtest/gtest.h>

#include <cerrno>

#include "directory.h"
#include "storecheck.h"
#include "storefixture.h"

namespace {

// Figures of quality 5 at 25 frames a second: a video GOP of 720 sectors,
// photos of 5,859, HDV GOPs alike, HD frames of 585; audio GOPs of 90.
void setFigures(EngineContext* ctx) {
  ctx->audioGopSectors = 90;
  ctx->spaceFigures[0] = 720;
  ctx->spaceFigures[1] = 5859;
  ctx->spaceFigures[2] = 720;
  ctx->spaceFigures[3] = 585;
}

}  // namespace

TEST(StoreSpaceTest, EmptyStoreBySelector) {
  StoreShape shape;
  shape.clusters = 100;
  shape.capacity[DIR_AUDIO] = 400;
  shape.capacity[DIR_PHOTO] = 2000;
  StoreFixture s(shape);
  setFigures(s.ctx());
  const uint64_t F = 100ull * 65536;
  struct Case {
    uint32_t selector, want;
  } cases[] = {
      {2, 3200},
      {3, 3200},
      {0x8002, 3200},
      {8, 6 * 400},
      {9, 6 * 400},
      {12, static_cast<uint32_t>(6 * std::min<uint64_t>(100, (F * 720 / 810) / 720))},
      {13, 6 * 100},
      {32, static_cast<uint32_t>(F / 5859)},
      {33, static_cast<uint32_t>(F / 5859)},
      {64, 100},
      {129, 100},
      {4, 100},  // no selector outside HD mode
  };
  for (const Case& c : cases) EXPECT_EQ(vmAvail(s.ctx(), c.selector), c.want) << c.selector;
  EXPECT_EQ(vmAvail(nullptr, 2), 0u);
  EXPECT_EQ(loggedAtLevel(4), 1);
}

TEST(StoreSpaceTest, MarkersAndUsedClustersCount) {
  StoreFixture s;  // 8 clusters
  setFigures(s.ctx());
  // Cluster 0 holds one video GOP and a marker behind it; cluster 1 is audio.
  s.putItem(DIR_VIDEO, 0, 0, 90, KIND_VIDEO, 6);
  makeMarker(s.entry(DIR_VIDEO, 1), 720, 8192 - 90);
  s.cluster(0) = {1, KIND_VIDEO, {}};
  s.cluster(1) = {0, KIND_AUDIO, {}};
  const uint64_t F = 6ull * 65536, Mv = (8192 - 90) * 8ull;
  EXPECT_EQ(vmAvail(s.ctx(), 2), static_cast<uint32_t>((F + Mv) / 2048));
  EXPECT_EQ(vmAvail(s.ctx(), 8), static_cast<uint32_t>(6 * std::min<uint64_t>(100, F / 90)));
  const uint64_t Fv = F * 720 / 810;
  EXPECT_EQ(vmAvail(s.ctx(), 12), static_cast<uint32_t>(6 * std::min<uint64_t>(99, (Mv + Fv) / 720)));
  // A GOP size of 0 makes what divides by it 0.
  s.ctx()->spaceFigures[3] = 0;
  EXPECT_EQ(vmAvail(s.ctx(), 128), 0u);
  EXPECT_EQ(vmAvail(s.ctx(), 129), 0u);
}

TEST(StoreSpaceTest, HdModeAndFullMedium) {
  StoreFixture s;
  setFigures(s.ctx());
  s.ctx()->quality = 9;
  EXPECT_EQ(vmAvail(s.ctx(), 13), vmAvail(s.ctx(), 137));
  EXPECT_EQ(vmAvail(s.ctx(), 13), 100u);
  EXPECT_EQ(vmAvail(s.ctx(), 12), std::min(100u, 8u * 65536 / 585));
  pfTestForceDiskFull(1);
  for (uint32_t selector : {2u, 3u, 8u, 13u, 33u, 137u, 5u}) EXPECT_EQ(vmAvail(s.ctx(), selector), 0u) << selector;
}

TEST(StoreCheckTest, MatchingTablePasses) {
  StoreFixture s;
  s.putItem(DIR_VIDEO, 0, 0, 40, KIND_VIDEO, 6);
  s.putItem(DIR_AUDIO, 0, 65536, 90, KIND_AUDIO | ENTRY_CLAIMED, 2);
  s.cluster(0) = {1, KIND_VIDEO, {}};
  s.cluster(1) = {1, KIND_AUDIO, {}};
  EXPECT_EQ(vmCheckDir(s.ctx()), 0);
  EXPECT_EQ(entryFlags(s.entry(DIR_AUDIO, 0)), KIND_AUDIO);
  EXPECT_EQ(entryCount(s.entry(DIR_AUDIO, 0)), 2);
  EXPECT_EQ(loggedAtLevel(4), 1);  // the claimed flag that went
}

TEST(StoreCheckTest, FailuresByCause) {
  {
    StoreFixture s;
    s.cluster(3).kind = 5;
    errno = 0;
    EXPECT_EQ(vmCheckDir(s.ctx()), -1);
    EXPECT_EQ(errno, 0x1460E02);
  }
  {
    // Saved but never referenced: the live table does not count it yet.
    StoreFixture s;
    ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO), nullptr);
    errno = 0;
    EXPECT_EQ(vmCheckDir(s.ctx()), -1);
    EXPECT_EQ(errno, 0x1460E03);
    EXPECT_EQ(entryFlags(s.entry(DIR_VIDEO, 0)), KIND_VIDEO);
  }
  {
    StoreFixture s;
    for (uint32_t c = 0; c < 8; ++c) s.cluster(c) = {c + 1, KIND_AUDIO, {}};
    loggerCaptureClear();
    EXPECT_EQ(vmCheckDir(s.ctx()), -1);
    EXPECT_EQ(errno, 0x1460E03);
    EXPECT_EQ(loggedAtLevel(3), 8 + 8 + 1);  // kinds and counts of every cluster, then the result
  }
  {
    StoreFixture s;
    s.putItem(DIR_PHOTO, 0, 9ull * 65536, 3, KIND_PHOTO, 1);
    EXPECT_EQ(vmCheckDir(s.ctx()), -1);
    EXPECT_EQ(errno, 0x1460B02);
  }
}
